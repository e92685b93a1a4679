#!/usr/bin/env bash
# Active-window captures of a window with a known pattern: the client area
# exactly, the frame included, and a window partly off the screen.
source "$(dirname "$0")/common.sh"
start_tray
"$HELPER" window 300 200 200 150 >/dev/null 2>&1 &
PIDS+=($!)
WIN=$(wait_window kapsel-test-window) || fail "test window not shown"

capture() { # into $1 with IncludeFrame $2
  rm -f "$1"
  FRAME=$2 DELAY=100 CLIP=0 AUTOSAVE=1 AUTOFILE=$1 TRAY=1 write_ini
  start_kapsel
  xdotool windowactivate --sync "$WIN"
  tray_menu 1
  wait_file "$1" || fail "no capture written to $1"
  stop_kapsel
}

capture "$WORK/client.bmp" 0
"$HELPER" check "$WORK/client.bmp" 300 200 0 0 300 200 || fail "client area differs"

capture "$WORK/frame.bmp" 1
read -r FW FH < <("$HELPER" size "$WORK/frame.bmp")
eval "$(xprop -id "$WIN" _NET_FRAME_EXTENTS | sed -n 's/.*= \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\)/L=\1 R=\2 T=\3 B=\4/p')"
[ "$FW" = $((300 + L + R)) ] && [ "$FH" = $((200 + T + B)) ] || fail "frame capture is ${FW}x${FH}"
"$HELPER" check "$WORK/frame.bmp" "$FW" "$FH" "$L" "$T" 300 200 || fail "client inside the frame differs"

# Partly beyond the left and top edges: cut at the screen's edge.
xdotool windowmove --sync "$WIN" -80 -60 || true
X=$(xwininfo -id "$WIN" | sed -n 's/.*Absolute upper-left X: *//p')
Y=$(xwininfo -id "$WIN" | sed -n 's/.*Absolute upper-left Y: *//p')
[ "$X" -lt 0 ] && [ "$Y" -lt 0 ] || fail "the window manager kept the window on the screen ($X,$Y)"
capture "$WORK/clamped.bmp" 0
read -r CW CH < <("$HELPER" size "$WORK/clamped.bmp")
[ "$CW" = $((300 + X)) ] && [ "$CH" = $((200 + Y)) ] || fail "clamped capture is ${CW}x${CH} for a window at $X,$Y"
# What is on the screen is the pattern from (-X, -Y) on: check a shifted copy.
"$HELPER" shifted "$WORK/clamped.bmp" $((-X)) $((-Y)) || fail "clamped capture holds the wrong part"
echo "1 passed, 0 failed"
