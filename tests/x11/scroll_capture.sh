#!/usr/bin/env bash
# The scrolling capture on X11 (XTest wheel notches): each variant of the
# test page comes out exactly as the page is (header once, every page row
# once and in order, footer once); a drag on the overlay picks the area; Esc
# and 中止 leave no file; a click of the user's ends the scrolling with the
# rows so far; scrolled by hand (the test turns the wheel) and ended with
# 完了; and the running program's command opens the picture in a window.
source "$(dirname "$0")/common.sh"
PAGE=$(dirname "$HELPER")/kapsel_scroll_page

# show_page ARGS...: the test page, once it is on the screen; sets PAGE_PID
# and X Y W H (its area on the root).
show_page() {
  rm -f "$WORK/ready"
  "$PAGE" "$@" --ready "$WORK/ready" >/dev/null 2>&1 &
  PAGE_PID=$!
  PIDS+=($PAGE_PID)
  wait_for 15 test -s "$WORK/ready" || fail "the test page did not show"
  read -r X Y W H <"$WORK/ready"
}
close_page() { kill "$PAGE_PID" 2>/dev/null || true; wait "$PAGE_PID" 2>/dev/null || true; }

# The variants through --region, each checked against the page.
scroll_variants

# The area dragged on the frozen desktop.
show_page --rows 900 --header 20
(timeout 120 "$KAPSEL" --capture scroll --delay 0 --output "$WORK/drag.png" >/dev/null 2>"$WORK/err.txt") &
CAP=$!
PIDS+=($CAP)
wait_overlay || fail "no range overlay"
drag "$X" "$Y" $((X + W)) $((Y + H))
wait "$CAP" || fail "dragged capture failed: $(cat "$WORK/err.txt")"
"$PAGE" --rows 900 --header 20 --check "$WORK/drag.png" >/dev/null 2>"$WORK/check.txt" ||
  fail "dragged area: $(cat "$WORK/check.txt")"
close_page

# panel_geometry: "x y w h" of the panel beside the area, once shown.
panel_geometry() {
  local id
  id=$(wait_window 'スクロールキャプチャ' 20) || return 1
  window_geometry "$id"
}

# still_page: the page area is the same in two pictures 0.3 s apart.
still_page() {
  import -window root -crop "${W}x${H}+${X}+${Y}" "$WORK/a.png"
  sleep 0.3
  import -window root -crop "${W}x${H}+${X}+${Y}" "$WORK/b.png"
  [ "$(compare -metric AE "$WORK/a.png" "$WORK/b.png" null: 2>&1 || true)" = 0 ]
}

# The pointer moved off the area pauses the wheel (it would scroll what is
# under the pointer); back over the area, the scrolling goes on.
show_page --rows 20000
scroll_in_background --output "$WORK/paused.png"
panel_geometry >/dev/null || fail "no panel (pause)"
xdotool mousemove $((X + W + 40)) $((Y - 40))
wait_for 10 still_page || fail "the wheel went on with the pointer off the area"
sleep 2 # the user away for a while: longer than three notches at the page's end
xdotool mousemove $((X + W / 2)) $((Y + H / 2))
moving_page() { ! still_page; }
wait_for 10 moving_page || fail "the scrolling did not go on with the pointer back"
xdotool key Escape
status=0
wait "$CAP" || status=$?
[ "$status" = 1 ] && [ ! -e "$WORK/paused.png" ] || fail "Esc after a pause: status $status"
close_page

# Esc and 中止 while it scrolls: no file, status 1.
for how in escape cancel; do
  show_page --rows 20000
  rm -f "$WORK/stopped.png"
  scroll_in_background --output "$WORK/stopped.png"
  read -r PX PY PW PH < <(panel_geometry) || fail "no panel ($how)"
  # Beside the area, not over it.
  [ $((PY)) -ge $((Y + H)) ] || [ $((PY + PH)) -le "$Y" ] || [ "$PX" -ge $((X + W)) ] ||
    [ $((PX + PW)) -le "$X" ] || fail "the panel covers the area"
  if [ "$how" = escape ]; then
    xdotool key Escape
  else
    # 中止 is the right-hand button.
    xdotool mousemove $((PX + PW - 30)) $((PY + PH / 2)) click 1
  fi
  status=0
  wait "$CAP" || status=$?
  [ "$status" = 1 ] || fail "$how: status $status"
  grep -q '中止しました' "$WORK/err.txt" || fail "$how: $(cat "$WORK/err.txt")"
  [ ! -e "$WORK/stopped.png" ] || fail "$how left a file"
  close_page
done

# A click of the user's elsewhere ends the automatic scrolling: the rows so
# far are the picture.
show_page --rows 20000
scroll_in_background --output "$WORK/part.png"
panel_geometry >/dev/null || fail "no panel"
sleep 1 # some notches scrolled: the moment the user clicks
xdotool mousemove 5 $((Y + H + 200)) click 1
wait "$CAP" || fail "stopped capture failed: $(cat "$WORK/err.txt")"
"$PAGE" --rows 20000 --check-prefix "$WORK/part.png" >/dev/null 2>"$WORK/check.txt" ||
  fail "stopped capture: $(cat "$WORK/check.txt")"
close_page

# By hand: the test turns the wheel over the page, then 完了.
show_page --rows 1100 --footer 16
scroll_in_background --scroll-by-hand --output "$WORK/hand.png"
read -r PX PY PW PH < <(panel_geometry) || fail "no panel (by hand)"
xdotool mousemove $((X + W / 2)) $((Y + H / 2))
for _ in $(seq 1 22); do
  xdotool click 5
  sleep 0.15
done
sleep 0.5
# 完了 is left of 中止.
xdotool mousemove $((PX + PW - 120)) $((PY + PH / 2)) click 1
wait "$CAP" || fail "hand-scrolled capture failed: $(cat "$WORK/err.txt")"
"$PAGE" --rows 1100 --footer 16 --check "$WORK/hand.png" >/dev/null 2>"$WORK/check.txt" ||
  fail "hand-scrolled: $(cat "$WORK/check.txt")"
close_page

# The user takes over: 手でスクロール stops the wheel; the user scrolls on
# and ends with 完了.
show_page --rows 20000 --header 30
scroll_in_background --output "$WORK/over.png"
read -r PX PY PW PH < <(panel_geometry) || fail "no panel (taking over)"
# 手でスクロール is left of 完了.
xdotool mousemove $((PX + PW - 225)) $((PY + PH / 2)) click 1
# The wheel has stopped: the page stands still.
wait_for 10 still_page || fail "the wheel went on after 手でスクロール"
xdotool mousemove $((X + W / 2)) $((Y + H / 2))
for _ in $(seq 1 6); do
  xdotool click 5
  sleep 0.15
done
sleep 0.5
xdotool mousemove $((PX + PW - 120)) $((PY + PH / 2)) click 1
wait "$CAP" || fail "taken-over capture failed: $(cat "$WORK/err.txt")"
"$PAGE" --rows 20000 --header 30 --check-prefix "$WORK/over.png" >/dev/null 2>"$WORK/check.txt" ||
  fail "taken over: $(cat "$WORK/check.txt")"
close_page

# The running program's command (handed over by a second start): the
# overlay, the scrolling, an image window and the auto-save file.
start_tray
DELAY=100 CLIP=0 AUTOSAVE=1 AUTOFILE=$WORK/scroll.bmp TRAY=1 write_ini
start_kapsel
show_page --rows 1300 --scrollbar
(timeout 120 "$KAPSEL" --capture scroll >/dev/null 2>"$WORK/err.txt") &
CAP=$!
PIDS+=($CAP)
wait_overlay || fail "no range overlay (running program)"
drag "$X" "$Y" $((X + W)) $((Y + H))
wait "$CAP" || fail "the running program's capture failed: $(cat "$WORK/err.txt")"
wait_file "$WORK/scroll.bmp" || fail "no auto-save file"
"$PAGE" --rows 1300 --scrollbar --check "$WORK/scroll.bmp" >/dev/null 2>"$WORK/check.txt" ||
  fail "running program: $(cat "$WORK/check.txt")"
close_page
stop_kapsel
echo "PASS"
