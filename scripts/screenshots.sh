#!/usr/bin/env bash
# Makes the screenshots of the README and the AppStream file
# (docs/screenshots/) from the real program, on a private Xvfb desktop with
# openbox and a tray host:
#   main.png   the main window with a desktop capture and a selection
#   menu.png   the image window's 編集 menu
#   range.png  a range being dragged on the frozen desktop
# Usage: scripts/screenshots.sh [BUILD_DIR]   (builds first without one)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(realpath -m "${1:-$ROOT/build}")
"$ROOT/scripts/deps.sh"
[ -x "$BUILD/kapsel" ] && [ -x "$BUILD/tests/kapsel_x11_helper" ] || "$ROOT/scripts/build.sh"
OUT=$ROOT/docs/screenshots
mkdir -p "$OUT"

# A display of its own, with a window manager.
D=""
for n in $(seq 150 199); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { D=$n; break; }
done
[ -n "$D" ] || { echo "no free display number"; exit 1; }
Xvfb ":$D" -screen 0 1024x700x24 -noreset >/dev/null 2>&1 &
XVFB=$!
export DISPLAY=:$D
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
source "$ROOT/tests/x11/common.sh" "$BUILD/kapsel" "$BUILD/tests/kapsel_x11_helper"
PIDS+=($XVFB)
openbox >/dev/null 2>&1 &
PIDS=($! "${PIDS[@]}")
wait_for 10 "$HELPER" owner WM_S0 || fail "openbox did not start"

# A quiet desktop with a picture open in another program (ImageMagick's
# viewer), for the capture to show.
xsetroot -solid '#2b4a6f'
convert -size 360x240 -seed 7 plasma:fractal -blur 0x1 "$WORK/picture.png"
display -title 'picture.png' -geometry +440+120 "$WORK/picture.png" &
PIDS=($! "${PIDS[@]}")
wait_window 'picture.png' 10 >/dev/null || wait_window 'ImageMagick: picture.png' 10 >/dev/null ||
  fail "the picture viewer did not show"

# settled_shot OUT: the screen once two pictures in a row are alike.
settled_shot() {
  local a=$WORK/shot-a.png b=$WORK/shot-b.png
  import -window root "$a"
  for _ in $(seq 1 50); do
    sleep 0.2
    import -window root "$b"
    if [ "$(compare -metric AE "$a" "$b" null: 2>&1 || true)" = 0 ]; then
      # Stored as an 8-bit palette where it loses nothing, else as RGB.
      convert "$b" -strip "$1"
      return 0
    fi
    mv "$b" "$a"
  done
  fail "the screen did not settle for $1"
}

start_tray
DELAY=500 TRAY=0 write_ini
start_kapsel
wait_window "$MAIN_TITLE" >/dev/null || fail "main window not shown"

# A desktop capture handed to the running program: its image window.
(cd "$WORK/cwd" && "$KAPSEL" --capture desktop --delay 0) || fail "the desktop capture failed"
wait_for 15 title_is "$MAIN_TITLE - KPS_DOC1" || fail "no image window: $(main_title)"
MAIN=$(wait_window "$MAIN_TITLE - KPS_DOC1") || fail "main window not back"
xdotool windowsize "$MAIN" 760 560 windowmove "$MAIN" 160 60
placed() { [ "$(window_geometry "$MAIN")" = "160 60 760 560" ]; }
wait_for 5 placed || fail "the main window was not placed"
# The range tool (編集 > 範囲指定 > 範囲指定: up from the first item, past
# the greyed ones) and a range dragged around the captured picture.
xdotool windowactivate --sync "$MAIN" key alt+e
wait_popup || fail "no 編集 menu"
xdotool key Up Up Up Right Down Return
wait_for 5 popup_gone || fail "the menu did not close"
drag 620 200 860 430
settled_shot "$OUT/main.png"

# The image window's 編集 menu.
xdotool windowactivate --sync "$MAIN" key alt+e
wait_popup || fail "no 編集 menu"
settled_shot "$OUT/menu.png"
xdotool key Escape
wait_for 5 popup_gone || fail "the menu did not close"

# A range capture: the band on the frozen desktop, mid-drag.
(cd "$WORK/cwd" && "$KAPSEL" --capture range --delay 0) &
SHOT=$!
wait_overlay || fail "no range overlay"
xdotool mousemove 420 100 mousedown 1
for s in 1 2 3 4; do xdotool mousemove $((420 + 100 * s)) $((100 + 75 * s)); sleep 0.05; done
settled_shot "$OUT/range.png"
xdotool mouseup 1
wait "$SHOT" || fail "the range capture failed"
stop_kapsel
ls -l "$OUT"
