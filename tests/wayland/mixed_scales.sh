#!/usr/bin/env bash
# Outputs of different scales side by side (a laptop panel at 2 or 1.5 beside
# a monitor at 1): a window, a range and a whole output lying on one output
# keep that output's own pixels (grim's picture of that output); a range may
# be dragged from one output onto the other; a drag to an edge reaches the
# last column and row.
source "$(dirname "$0")/common.sh"
start_sway
swaymsg create_output >/dev/null

# wait_overlays N: until N windows fill their outputs (one overlay on each).
wait_overlays() {
  for _ in $(seq 1 150); do
    [ "$(fullscreen_windows)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# grim_output NAME OUT: one output's own pixels, as grim reads them.
grim_output() { XDG_RUNTIME_DIR=$SWAY_RUNTIME grim -o "$1" "$2"; }

# drag_range LABEL OUT STEPS...: a scripted range capture dragged with the
# pointer helper's STEPS; the overlays' picture of each output is kept as
# frozen-NAME.png.
drag_range() {
  local label=$1 out=$2
  shift 2
  rm -f "$out"
  kapsel_shot --capture range --delay 0 --output "$out" &
  local shot=$!
  wait_overlays 2 || fail "$label: no overlay on each output"
  wait_stable || fail "$label: the overlays did not settle"
  grim_output HEADLESS-1 "$WORK/frozen-HEADLESS-1.png"
  grim_output HEADLESS-2 "$WORK/frozen-HEADLESS-2.png"
  "$HELPER" pointer "$@" || fail "$label: pointer helper"
  wait "$shot" || fail "$label: range capture failed"
}

# crop_equals LABEL FILE NAME GEOMETRY: FILE is that crop of output NAME's
# picture as the overlay showed it.
crop_equals() {
  convert "$WORK/frozen-$3.png" -crop "$4" +repage "$WORK/want.png"
  same_pixels "$2" "$WORK/want.png" || fail "$1: differs from output $3's own pixels ($4)"
}

for SCALE in 2 1.5; do
  swaymsg output HEADLESS-1 resolution 1280x800 position 0 0 scale "$SCALE" >/dev/null
  # The panel's logical width, and the monitor (640 x 480 device pixels at
  # scale 1) to its right.
  LW=$(swaymsg -t get_outputs | jq '.[] | select(.name == "HEADLESS-1") | .rect.width')
  swaymsg output HEADLESS-2 resolution 640x480 position "$LW" 0 scale 1 >/dev/null
  # The layout in quarter logical pixels, for the pointer helper.
  LH=$(swaymsg -t get_outputs | jq '.[] | select(.name == "HEADLESS-1") | .rect.height')
  UW=$(((LW + 640) * 4)) UH=$(((LH > 480 ? LH : 480) * 4))

  # A window on the monitor: the active window is the monitor's own pixels.
  swaymsg focus output HEADLESS-2 >/dev/null
  "$HELPER" window 400 300 kapsel-test-window >"$WORK/window.log" 2>&1 &
  WIN=$!
  PIDS+=($WIN)
  wait_title kapsel-test-window || fail "scale $SCALE: test window not shown"
  wait_stable || fail "scale $SCALE: the screen did not settle"
  read -r X Y W H WX WY WW WH DH < <(focused_rect)
  [ "$X" -ge "$LW" ] || fail "scale $SCALE: the test window is not on the monitor"
  rm -f "$WORK/client.png"
  kapsel_shot --capture active --no-frame --delay 0 --output "$WORK/client.png" || fail "scale $SCALE: active window failed"
  grim_shot "$WORK/grim-client.png" "$((X + WX)),$((Y + WY)) ${WW}x${WH}"
  same_pixels "$WORK/client.png" "$WORK/grim-client.png" ||
    fail "scale $SCALE: the active window on the scale-1 monitor is not its own pixels"

  # A whole output by name: its own pixels.
  # (grim makes an output at 1.5 one row short: 533 logical rows x 1.5,
  # rounded down; the mode's 800 rows are compared where grim has them.)
  for NAME in HEADLESS-1 HEADLESS-2; do
    kapsel_shot --screen "$NAME" --delay 0 --output "$WORK/screen.png" || fail "scale $SCALE: --screen $NAME failed"
    grim_output "$NAME" "$WORK/grim-screen.png"
    want=$([ "$NAME" = HEADLESS-1 ] && echo 1280x800 || echo 640x480)
    [ "$(identify -format '%wx%h' "$WORK/screen.png")" = "$want" ] || fail "scale $SCALE: --screen $NAME is not $want"
    convert "$WORK/screen.png" -crop "$(identify -format '%wx%h' "$WORK/grim-screen.png")+0+0" +repage "$WORK/screen-part.png"
    same_pixels "$WORK/screen-part.png" "$WORK/grim-screen.png" || fail "scale $SCALE: --screen $NAME is not its own pixels"
  done

  # A range on the monitor, and one on the panel (its device pixels: the
  # floor of the logical position times its scale).
  drag_range "scale $SCALE, range on the monitor" "$WORK/r2.png" "$UW" "$UH" \
    move $(((LW + 60) * 4)) 200 press move $(((LW + 160) * 4)) 600 move $(((LW + 260) * 4)) 1000 release
  crop_equals "scale $SCALE, range on the monitor" "$WORK/r2.png" HEADLESS-2 200x200+60+50
  S1=$(swaymsg -t get_outputs | jq -r '.[] | select(.name == "HEADLESS-1") | "\(.current_mode.width / .rect.width)"')
  dev() { awk -v v="$1" -v s="$S1" 'BEGIN { printf "%d", v * s + 1e-6 }'; }
  drag_range "scale $SCALE, range on the panel" "$WORK/r1.png" "$UW" "$UH" \
    move 402 202 press move 800 500 move 1200 800 release
  L=$(dev 100.5) T=$(dev 50.5) R=$(dev 300) B=$(dev 200)
  crop_equals "scale $SCALE, range on the panel" "$WORK/r1.png" HEADLESS-1 "$((R - L))x$((B - T))+$L+$T"

  # Dragged into the far corner of the layout: the monitor's last column and
  # row are in the range.
  drag_range "scale $SCALE, range to the corner" "$WORK/corner.png" "$UW" "$UH" \
    move $(((LW + 400) * 4)) 1200 press move $(((LW + 500) * 4)) 1600 move "$UW" 1919 release
  crop_equals "scale $SCALE, range to the corner" "$WORK/corner.png" HEADLESS-2 240x180+400+300
  # To the panel's last logical quarter pixel beside the monitor: its last
  # device column is in the range.
  drag_range "scale $SCALE, range to the panel's edge" "$WORK/edge.png" "$UW" "$UH" \
    move $(((LW - 100) * 4)) 400 press move $((LW * 4 - 1)) 800 release
  L=$(dev $((LW - 100)))
  crop_equals "scale $SCALE, range to the panel's edge" "$WORK/edge.png" HEADLESS-1 "$((1280 - L))x$(($(dev 200) - $(dev 100)))+$L+$(dev 100)"

  # From the panel onto the monitor: one range across both, in the pixels of
  # the panel's scale; the panel's part is its own pixels.
  drag_range "scale $SCALE, range across the outputs" "$WORK/across.png" "$UW" "$UH" \
    move $(((LW - 100) * 4)) 400 press move $(((LW + 20) * 4)) 800 move $(((LW + 100) * 4)) 1200 release
  L=$(dev $((LW - 100))) T=$(dev 100)
  read -r AW AH < <(identify -format '%w %h\n' "$WORK/across.png")
  [ "$AW" -gt $((1280 - L)) ] || fail "scale $SCALE: the range across the outputs is ${AW} wide, it stops at the panel"
  [ "$AW" = $((1280 - L + $(dev 100))) ] || fail "scale $SCALE: the range across the outputs is ${AW} wide"
  [ "$AH" = $(($(dev 300) - T)) ] || fail "scale $SCALE: the range across the outputs is ${AH} high"
  convert "$WORK/across.png" -crop "$((1280 - L))x${AH}+0+0" +repage "$WORK/across-panel.png"
  crop_equals "scale $SCALE, the panel's part of the range across" "$WORK/across-panel.png" HEADLESS-1 \
    "$((1280 - L))x${AH}+$L+$T"

  # The whole desktop: the panel's own pixels where it lies, the monitor
  # scaled up beside it.
  kapsel_shot --capture desktop --delay 0 --output "$WORK/desk.png" || fail "scale $SCALE: desktop failed"
  read -r DW DH2 < <(identify -format '%w %h\n' "$WORK/desk.png")
  [ "$DW" = $((1280 + $(dev 640))) ] || fail "scale $SCALE: the desktop is ${DW} wide"
  grim_output HEADLESS-1 "$WORK/grim-panel.png"
  convert "$WORK/desk.png" -crop "$(identify -format '%wx%h' "$WORK/grim-panel.png")+0+0" +repage "$WORK/desk-panel.png"
  same_pixels "$WORK/desk-panel.png" "$WORK/grim-panel.png" || fail "scale $SCALE: the panel's part of the desktop"
  # Below the shorter output there is nothing: transparent.
  GAP=$([ "$SCALE" = 2 ] && echo "100 900" || echo "1300 790")
  [ "$(alpha "$WORK/desk.png" $GAP)" = 0 ] || fail "scale $SCALE: the gap at $GAP is not transparent"
  [ "$(alpha "$WORK/desk.png" 100 100)" = 255 ] || fail "scale $SCALE: the panel is not opaque"

  # The running program's range capture (asked on the command line): a
  # range on the monitor is its own pixels there too.
  if [ "$SCALE" = 2 ]; then
    DELAY=100 CLIP=0 AUTOSAVE=1 AUTOFILE=$WORK/gui.bmp write_ini
    start_kapsel
    kapsel_shot --capture range --delay 0 &
    HAND=$!
    wait_overlays 2 || fail "the running program showed no overlay on each output"
    wait_stable || fail "the running program's overlays did not settle"
    grim_output HEADLESS-2 "$WORK/frozen-HEADLESS-2.png"
    "$HELPER" pointer "$UW" "$UH" move $(((LW + 100) * 4)) 400 press move $(((LW + 200) * 4)) 800 \
      move $(((LW + 300) * 4)) 1000 release || fail "pointer helper"
    wait "$HAND" || fail "the hand-off of the range capture failed"
    wait_file "$WORK/gui.bmp" || fail "the running program's range capture wrote no file"
    convert "$WORK/gui.bmp" "$WORK/gui.png"
    crop_equals "the running program's range on the monitor" "$WORK/gui.png" HEADLESS-2 200x150+100+100
    kill "$APP"
    wait "$APP" 2>/dev/null || true
  fi

  kill "$WIN"
  wait_gone kapsel-test-window || fail "scale $SCALE: the test window did not go"
done
echo "1 passed, 0 failed"
