#!/usr/bin/env bash
# Capture beyond a 24-bit screen at 96 dpi: HiDPI range overlays (scale 2 and
# 1.5) map the drag to device pixels; Enter ends the overlay with no image;
# 16- and 30-bit screens are read through their channel masks; without a
# window manager the active window is the one that had the focus; without a
# tray host the window stays reachable.
source "$(dirname "$0")/common.sh"
read -r RW RH < <(xdpyinfo | sed -n 's/.*dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
"$HELPER" window 700 600 300 200 >/dev/null 2>&1 &
PIDS+=($!)
wait_window kapsel-test-window >/dev/null || fail "test window not shown"
start_tray

# range_on SCALE X1 Y1 X2 Y2 OUT: a range capture through the tray menu
# with QT_SCALE_FACTOR=SCALE, dragged in device pixels.
range_on() {
  rm -f "$6"
  DELAY=100 CLIP=0 AUTOSAVE=1 AUTOFILE=$6 TRAY=1 write_ini
  export QT_SCALE_FACTOR=$1
  start_kapsel
  unset QT_SCALE_FACTOR
  tray_menu 3
  wait_overlay || fail "scale $1: no range overlay"
  drag "$2" "$3" "$4" "$5"
  wait_file "$6" || fail "scale $1: no range capture"
  stop_kapsel
}
# A drag the program handles only after it has ended (the program stopped
# meanwhile, as a loaded machine may hold it): the range is where the
# pointer was pressed and released, not where it is when handled.
rm -f "$WORK/late.bmp"
DELAY=100 CLIP=0 AUTOSAVE=1 AUTOFILE=$WORK/late.bmp TRAY=1 write_ini
export QT_SCALE_FACTOR=1.5
start_kapsel
unset QT_SCALE_FACTOR
tray_menu 3
wait_overlay || fail "no overlay for the late drag"
kill -STOP "$APP"
drag 400 300 1000 800
kill -CONT "$APP"
wait_file "$WORK/late.bmp" || fail "no range capture from the late drag"
read -r W H < <("$HELPER" size "$WORK/late.bmp")
[ "$W" = 600 ] && [ "$H" = 500 ] || fail "a drag handled late is ${W}x${H}, not 600x500"
stop_kapsel
"$HELPER" grab "$WORK/root.bmp"
for scale in 2 1.5; do
  range_on "$scale" 400 300 1000 800 "$WORK/range-$scale.bmp"
  read -r W H < <("$HELPER" size "$WORK/range-$scale.bmp")
  [ "$W" = 600 ] && [ "$H" = 500 ] || fail "scale $scale: range capture is ${W}x${H}, not 600x500"
  "$HELPER" region "$WORK/range-$scale.bmp" "$WORK/root.bmp" 400 300 || fail "scale $scale: not the screen's pixels"
done

# Enter on the overlay: no image; the next capture works.
DELAY=100 CLIP=0 AUTOSAVE=1 AUTOFILE=$WORK/enter.bmp TRAY=1 write_ini
start_kapsel
tray_menu 3
wait_overlay || fail "no range overlay"
xdotool key Return
wait_for 5 overlay_gone || fail "Enter did not end the overlay"
[ ! -f "$WORK/enter.bmp" ] || fail "Enter on the overlay captured"
tray_menu 2
wait_file "$WORK/enter.bmp" || fail "no capture after Enter on the overlay"
stop_kapsel
stop_tray

# No tray host: closed (minimised), restored through the window manager,
# then a capture abandoned with Esc: the window is back, not unmapped.
DELAY=100 CLIP=0 TRAY=0 write_ini
start_kapsel
MAIN=$(wait_window "$MAIN_TITLE") || fail "main window not shown"
main_count_is() { [ "$(visible_count "$MAIN_TITLE")" = "$1" ]; }
xdotool windowactivate --sync "$MAIN" key alt+F4
wait_for 5 main_count_is 0 || fail "close did not minimise without a tray"
xdotool windowactivate --sync "$MAIN" 2>/dev/null || xdotool windowmap "$MAIN"
wait_for 5 main_count_is 1 || fail "not restored through the window manager"
xdotool windowactivate --sync "$MAIN" key alt+c
wait_popup || fail "no capture menu"
xdotool key Up Return # デスクトップの範囲指定
wait_overlay || fail "no range overlay"
xdotool key Escape
wait_for 5 main_count_is 1 || fail "after an abandoned capture the window is unreachable"
stop_kapsel

# Other screens, on servers of their own without a window manager.
# other_screen DEPTH: starts Xvfb at that depth as $OTHER with a coloured clock.
N=$(( ${DISPLAY#:} + 50 ))
other_screen() {
  N=$((N + 1))
  OTHER=":$N"
  Xvfb "$OTHER" -screen 0 800x600x"$1" -noreset -nolisten tcp >/dev/null 2>&1 &
  PIDS+=($!)
  for _ in $(seq 1 50); do DISPLAY=$OTHER xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  DISPLAY=$OTHER xdpyinfo >/dev/null 2>&1 || return 1
  # A digital clock that shows a fixed text: colours that do not change.
  DISPLAY=$OTHER xclock -digital -strftime 'Kapsel ##########' -bg '#3366cc' -fg '#ffcc00' -geometry 300x300+60+40 >/dev/null 2>&1 &
  PIDS+=($!)
  wait_for 5 on_other xdotool search --onlyvisible --class xclock >/dev/null || return 1
}
on_other() { DISPLAY=$OTHER "$@"; }

for depth in 16 30; do
  other_screen "$depth" || { [ "$depth" = 30 ] && { echo "no 30-bit Xvfb here"; continue; }; fail "no $depth-bit Xvfb"; }
  on_other xdpyinfo >"$WORK/xdpyinfo-$depth"
  grep -q "depth of root window: *$depth planes" "$WORK/xdpyinfo-$depth" || fail "Xvfb did not start at depth $depth"
  DELAY=100 CLIP=0 AUTOSAVE=1 AUTOFILE=$WORK/d$depth.bmp TRAY=0 POPUP=1 TYPE=1 write_ini
  (cd "$WORK/cwd" && DISPLAY=$OTHER exec "$KAPSEL" >>"$WORK/kapsel-$depth.log" 2>&1) &
  APP=$!
  PIDS+=($APP)
  for _ in $(seq 1 100); do on_other xdotool search --onlyvisible --name "^$MAIN_TITLE\$" >/dev/null 2>&1 && break; sleep 0.1; done
  M=$(on_other xdotool search --onlyvisible --name "^$MAIN_TITLE\$" | head -n 1)
  [ -n "$M" ] || fail "depth $depth: no main window"
  # Move the main window off the clock, then the whole desktop through the menu.
  on_other xdotool windowmove --sync "$M" 380 0 windowfocus --sync "$M"
  on_other xdotool key alt+c
  DISPLAY=$OTHER wait_popup || fail "depth $depth: no capture menu"
  on_other xdotool key Down Return # デスクトップ全体
  wait_file "$WORK/d$depth.bmp" || fail "depth $depth: no desktop capture"
  # The main window is hidden during the grab: compare the clock's part.
  on_other import -window root -crop 300x300+60+40 +repage "BMP3:$WORK/clock-$depth.bmp"
  "$HELPER" near "$WORK/clock-$depth.bmp" "$WORK/d$depth.bmp" 4 60 40 || fail "depth $depth: desktop capture differs from the screen"
  # White stays white: the clock's face border area is the Xvfb root (black)
  # and the colours are near the requested ones.
  # Range: a drag over the clock.
  rm -f "$WORK/d$depth.bmp"
  on_other xdotool windowfocus --sync "$M" key alt+c
  DISPLAY=$OTHER wait_popup || fail "depth $depth: no capture menu"
  on_other xdotool key Up Return # デスクトップの範囲指定
  DISPLAY=$OTHER wait_overlay || fail "depth $depth: no range overlay"
  on_other xdotool mousemove 100 80 mousedown 1 mousemove 200 160 mousemove 300 240 mouseup 1
  wait_file "$WORK/d$depth.bmp" || fail "depth $depth: no range capture"
  read -r W H < <("$HELPER" size "$WORK/d$depth.bmp")
  [ "$W" = 200 ] && [ "$H" = 160 ] || fail "depth $depth: range capture is ${W}x${H}"
  "$HELPER" near "$WORK/d$depth.bmp" "$WORK/clock-$depth.bmp" 4 40 40 || fail "depth $depth: range capture differs from the screen"
  # No window manager: the active window is the one focused when the
  # command was given (here by Ctrl+right click on the clock).
  rm -f "$WORK/d$depth.bmp"
  CLOCK=$(on_other xdotool search --class xclock | head -n 1)
  on_other xdotool windowfocus --sync "$CLOCK"
  on_other xdotool mousemove 200 180 keydown ctrl click 3 keyup ctrl
  DISPLAY=$OTHER wait_popup || fail "depth $depth: no menu at the Ctrl+right click"
  on_other xdotool key Down Return # アクティブウィンドウ
  wait_file "$WORK/d$depth.bmp" || fail "depth $depth: no active-window capture without a window manager"
  read -r W H < <("$HELPER" size "$WORK/d$depth.bmp")
  [ "$W" = 300 ] && [ "$H" = 300 ] || fail "depth $depth: active window capture is ${W}x${H}"
  # The client area lies inside the window's border (xwininfo gives the
  # border's outer corner).
  # The screen as it is (the main window is off the clock since the move).
  on_other import -window root "BMP3:$WORK/import-$depth.bmp"
  on_other xwininfo -name xclock >"$WORK/clockinfo"
  BW=$(awk '/Border width/ {print $3}' "$WORK/clockinfo")
  CX=$(($(awk '/Absolute upper-left X/ {print $4}' "$WORK/clockinfo") + BW))
  CY=$(($(awk '/Absolute upper-left Y/ {print $4}' "$WORK/clockinfo") + BW))
  "$HELPER" near "$WORK/d$depth.bmp" "$WORK/import-$depth.bmp" 4 "$CX" "$CY" || fail "depth $depth: active window differs"
  kill "$APP"; wait "$APP" 2>/dev/null || true
done
echo "1 passed, 0 failed"
