#!/usr/bin/env bash
# Whole-desktop capture: the root's size and pixels, without the main window
# or the countdown. Range capture: a range dragged from lower right to upper
# left equals the same range dragged the other way, and the frozen picture's
# pixels.
source "$(dirname "$0")/common.sh"
start_tray
"$HELPER" window 300 200 200 150 >/dev/null 2>&1 &
PIDS+=($!)
wait_window kapsel-test-window >/dev/null || fail "test window not shown"
DELAY=100 CLIP=0 AUTOSAVE=1 AUTOFILE=$WORK/desk.bmp TRAY=1 write_ini
start_kapsel
"$HELPER" grab "$WORK/before.bmp"
tray_menu 2
wait_file "$WORK/desk.bmp" || fail "no desktop capture"
read -r W H < <("$HELPER" size "$WORK/desk.bmp")
read -r RW RH < <(xdpyinfo | sed -n 's/.*dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
[ "$W" = "$RW" ] && [ "$H" = "$RH" ] || fail "desktop capture ${W}x${H}, root ${RW}x${RH}"
# The same pixels as the screen before, but for the tray strip.
"$HELPER" same "$WORK/desk.bmp" "$WORK/before.bmp" $((RW - 120)) 0 120 24 || fail "desktop capture differs from the screen"
stop_kapsel

range_into() { # x1 y1 x2 y2 into $5
  rm -f "$5"
  DELAY=100 CLIP=0 AUTOSAVE=1 AUTOFILE=$5 TRAY=1 write_ini
  start_kapsel
  tray_menu 3
  wait_overlay || fail "no range overlay"
  drag "$1" "$2" "$3" "$4"
  wait_file "$5" || fail "no range capture"
  stop_kapsel
}
"$HELPER" grab "$WORK/root.bmp"
range_into 520 400 260 180 "$WORK/up.bmp"
range_into 260 180 520 400 "$WORK/down.bmp"
read -r W H < <("$HELPER" size "$WORK/up.bmp")
[ "$W" = 260 ] && [ "$H" = 220 ] || fail "range capture is ${W}x${H}"
"$HELPER" same "$WORK/up.bmp" "$WORK/down.bmp" || fail "the two drags differ"
"$HELPER" region "$WORK/up.bmp" "$WORK/root.bmp" 260 180 || fail "range capture differs from the screen"
# Dragged to the screen's last column and row (the pointer goes no further):
# the range reaches the edge.
range_into 1000 800 $((RW - 1)) $((RH - 1)) "$WORK/corner.bmp"
read -r W H < <("$HELPER" size "$WORK/corner.bmp")
[ "$W" = $((RW - 1000)) ] && [ "$H" = $((RH - 800)) ] || fail "a range to the corner is ${W}x${H}: the last column or row is missing"
"$HELPER" region "$WORK/corner.bmp" "$WORK/root.bmp" 1000 800 || fail "the range to the corner differs from the screen"

# Esc on the overlay: no image, and the next capture still works.
DELAY=100 CLIP=0 AUTOSAVE=1 AUTOFILE=$WORK/esc.bmp TRAY=0 write_ini
start_kapsel
tray_menu 3
wait_overlay || fail "no range overlay"
xdotool key Escape
wait_for 5 overlay_gone || fail "Esc did not end the overlay"
[ ! -f "$WORK/esc.bmp" ] || fail "Esc on the overlay still captured"
case "$(main_title)" in *KPS_DOC*) fail "Esc on the overlay made an image window";; esac
# Started from the tray, which hid the window: it stays hidden.
[ -z "$(main_title)" ] || fail "main window shown after an abandoned capture from the tray"
tray_menu 2
wait_file "$WORK/esc.bmp" || fail "capture after an abandoned one did not run (busy flag left set?)"
# One image window: the abandoned capture made none.
wait_for 5 title_is "$MAIN_TITLE - KPS_DOC1" || fail "after the capture the window shows '$(main_title)'"

stop_kapsel

# The main window placed by the user after the start comes back after a
# capture where it was, at its size (without a tray, where the window is
# the only way back).
rm -f "$WORK/esc.bmp"
stop_tray
start_kapsel
MAIN=$(wait_window "$MAIN_TITLE") || fail "main window not shown"
xdotool windowsize "$MAIN" 700 480 windowmove "$MAIN" 40 50
geometry() { window_geometry "$MAIN"; }
placed_at() { [ "$(geometry)" = "$1" ]; }
wait_for 5 placed_at "40 50 700 480" || fail "the window manager did not place the main window: $(geometry)"
(cd "$WORK/cwd" && "$KAPSEL" --capture desktop --delay 0) || fail "the command line's capture failed"
wait_for 15 title_is "$MAIN_TITLE - KPS_DOC1" || fail "no image window for the capture: $(main_title)"
wait_for 5 placed_at "40 50 700 480" || fail "the main window came back at $(geometry), not at 40 50 700 480"
echo "1 passed, 0 failed"
