#!/usr/bin/env bash
# The scrolling capture under a headless sway: wheel notches through the
# virtual-pointer protocol, frames through the screen copy. Each variant of
# the test page comes out exactly as the page is; scrolled by hand (the
# test turns the wheel), it ends by itself once the scrolling stops; the
# running program's command opens the picture in a window (auto-save file).
source "$(dirname "$0")/common.sh"
PAGE=$(dirname "$HELPER")/kapsel_scroll_page
start_sway

# show_page ARGS...: the test page (a fixed size: sway floats it), once it
# is drawn; sets PAGE_PID and X Y W H (its contents in the layout).
show_page() {
  "$PAGE" "$@" >/dev/null 2>&1 &
  PAGE_PID=$!
  PIDS+=($PAGE_PID)
  wait_title 'scroll page' || fail "the test page did not show"
  wait_stable || fail "the screen did not settle"
  read -r X Y W H < <(swaymsg -t get_tree | jq -r '.. | objects | select(.name? == "scroll page") |
    "\(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y) \(.window_rect.width) \(.window_rect.height)"' | head -n 1)
  [ -n "$H" ] || fail "no place for the test page"
}
close_page() {
  kill "$PAGE_PID" 2>/dev/null || true
  wait "$PAGE_PID" 2>/dev/null || true
  wait_gone 'scroll page' || fail "the test page did not go"
}

scroll_variants

# By hand: the test turns the wheel; the capture ends once it has stopped.
show_page --rows 1000 --footer 16
scroll_in_background --scroll-by-hand --output "$WORK/hand.png"
# It says when the top of the page is taken and the scrolling may start.
wait_for_ready() { grep -q 'スクロールしてください' "$WORK/err.txt"; }
for _ in $(seq 1 300); do wait_for_ready && break; sleep 0.1; done
wait_for_ready || fail "the hand-scrolled capture never said to scroll: $(cat "$WORK/err.txt")"
steps=(move $((X + W / 2)) $((Y + H / 2)))
for _ in $(seq 1 20); do steps+=(wheel wait 150); done
"$HELPER" pointer 1280 800 "${steps[@]}" || fail "no virtual pointer"
wait "$CAP" || fail "hand-scrolled capture failed: $(cat "$WORK/err.txt")"
"$PAGE" --rows 1000 --footer 16 --check "$WORK/hand.png" >/dev/null 2>"$WORK/check.txt" ||
  fail "hand-scrolled: $(cat "$WORK/check.txt")"
close_page

# The running program's command, the area dragged on the overlay.
DELAY=100 CLIP=0 AUTOSAVE=1 AUTOFILE=$WORK/scroll.bmp write_ini
start_kapsel
show_page --rows 1300 --scrollbar
(timeout 120 "$KAPSEL" --capture scroll >/dev/null 2>"$WORK/err.txt") &
CAP=$!
PIDS+=($CAP)
wait_fullscreen || fail "no range overlay"
"$HELPER" pointer 1280 800 move "$X" "$Y" press move $((X + W / 2)) $((Y + H / 2)) move $((X + W)) $((Y + H)) release ||
  fail "no virtual pointer"
wait "$CAP" || fail "the running program's capture failed: $(cat "$WORK/err.txt")"
wait_file "$WORK/scroll.bmp" || fail "no auto-save file"
"$PAGE" --rows 1300 --scrollbar --check "$WORK/scroll.bmp" >/dev/null 2>"$WORK/check.txt" ||
  fail "running program: $(cat "$WORK/check.txt")"
echo "PASS"
