#!/usr/bin/env bash
# Captures on a headless sway through the screen-copy protocol, each against
# grim's picture of the same screen: the desktop (one output, two outputs, a
# scaled output, a turned output), the active window with and without its
# frame, a dragged range (also at scale 2, in device pixels), and the menu
# command of a running Kapsel showing its image window.
source "$(dirname "$0")/common.sh"
# Xwayland lets root's clients in; its display is noted in sway's runtime folder.
start_sway "exec sh -c 'xhost +si:localuser:root >/dev/null 2>&1; echo \$DISPLAY > \$XDG_RUNTIME_DIR/xdisplay'"
"$HELPER" window 400 300 kapsel-test-window >"$WORK/window.log" 2>&1 &
PIDS+=($!)
wait_title kapsel-test-window || fail "test window not shown"
wait_stable || fail "the screen did not settle"

# --- the whole desktop --------------------------------------------------------
desktop_equals_grim() { # label
  rm -f "$WORK/desk.png" "$WORK/grim.png"
  grim_shot "$WORK/grim.png"
  kapsel_shot --capture desktop --delay 0 --output "$WORK/desk.png" || fail "$1: scripted capture failed"
  same_pixels "$WORK/desk.png" "$WORK/grim.png" || fail "$1: desktop capture differs from grim"
}
desktop_equals_grim "one output"
# What the helper itself reads through the protocol, as a BMP, is the same.
"$HELPER" grab "$WORK/helper.bmp" || fail "helper grab"
same_pixels "$WORK/helper.bmp" "$WORK/grim.png" || fail "screen copy differs from grim"

# --- the active window, with and without its frame ------------------------------
read -r X Y W H WX WY WW WH DH < <(focused_rect)
kapsel_shot --capture active --frame --delay 0 --output "$WORK/whole.png" || fail "active window (frame) failed"
grim_shot "$WORK/grim-whole.png" "$X,$((Y - DH)) ${W}x$((H + DH))"
same_pixels "$WORK/whole.png" "$WORK/grim-whole.png" || fail "active window with frame differs from grim's crop"
kapsel_shot --capture active --no-frame --delay 0 --output "$WORK/client.png" || fail "active window (no frame) failed"
grim_shot "$WORK/grim-client.png" "$((X + WX)),$((Y + WY)) ${WW}x${WH}"
same_pixels "$WORK/client.png" "$WORK/grim-client.png" || fail "active window without frame differs from grim's crop"
# The client area is the helper's pattern from its top-left pixel.
[ "$(pixel "$WORK/client.png" 10 4)" = "70,20,22" ] ||
  fail "client area does not start at the window's contents"

# --- Qt on XWayland: its root holds no Wayland window, the screen copy does ---------
XDISPLAY=$(cat "$SWAY_RUNTIME/xdisplay" 2>/dev/null || true)
[ -n "$XDISPLAY" ] || fail "sway started no Xwayland"
for _ in $(seq 1 50); do DISPLAY=$XDISPLAY xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
grim_shot "$WORK/grim.png"
DISPLAY=$XDISPLAY QT_QPA_PLATFORM=xcb kapsel_shot --capture desktop --delay 0 --output "$WORK/xwayland.png" ||
  fail "capture from XWayland failed"
same_pixels "$WORK/xwayland.png" "$WORK/grim.png" || fail "capture from XWayland differs from grim"

# --- a dragged range ------------------------------------------------------------
range_equals_grim() { # label W H x1 y1 x2 y2 (pointer units over a W x H layout) geometry
  rm -f "$WORK/range.png"
  grim_shot "$WORK/frozen.png"
  kapsel_shot --capture range --delay 0 --output "$WORK/range.png" &
  local shot=$!
  wait_fullscreen || fail "$1: no overlay"
  wait_stable || fail "$1: the overlay did not settle" # its first frame on the screen
  "$HELPER" pointer "$2" "$3" move "$4" "$5" press move $((($4 + $6) / 2)) $((($5 + $7) / 2)) move "$6" "$7" release ||
    fail "$1: pointer helper"
  wait "$shot" || fail "$1: range capture failed"
  convert "$WORK/frozen.png" -crop "$8" +repage "$WORK/frozen-crop.png"
  same_pixels "$WORK/range.png" "$WORK/frozen-crop.png" || fail "$1: range differs from the frozen desktop's crop"
}
range_equals_grim "range" 1280 800 520 400 260 180 "260x220+260+180"
# Esc on the overlay: no capture, said.
rm -f "$WORK/esc.png"
kapsel_shot --capture range --delay 0 --output "$WORK/esc.png" 2>"$WORK/esc.err" &
SHOT=$!
wait_fullscreen || fail "no overlay for Esc"
XDG_RUNTIME_DIR=$SWAY_RUNTIME wtype -s 600 -k Escape
if wait "$SHOT"; then fail "Esc on the overlay still captured"; fi
[ ! -e "$WORK/esc.png" ] || fail "Esc on the overlay wrote a file"
grep -q '範囲が指定されませんでした' "$WORK/esc.err" || fail "Esc on the overlay said: $(cat "$WORK/esc.err")"
# Qt scaled on its own (QT_SCALE_FACTOR): the overlay still maps device pixels.
QT_SCALE_FACTOR=2 range_equals_grim "range with QT_SCALE_FACTOR=2" 1280 800 101 51 611 401 "510x350+101+51"

# --- the tool bar's desktop capture in a running Kapsel ------------------------------
# On an empty desktop of one colour, so that the image window must show
# exactly that colour (device pixels painted opaque: a translucent paint
# would show the desktop's colour added twice).
kill "${PIDS[1]}"
wait_gone kapsel-test-window || fail "the test window did not go"
wait_stable || fail "the screen did not settle"
grim_shot "$WORK/empty.png"
EMPTY=$(pixel "$WORK/empty.png" 640 400)
DELAY=100 CLIP=1 AUTOSAVE=1 AUTOFILE=$WORK/menu.bmp write_ini
start_kapsel
# The tool bar's 全画面 button of the main window, which fills the output.
"$HELPER" pointer 1280 800 move 557 70 press release
wait_file "$WORK/menu.bmp" || fail "the tool bar's desktop capture wrote no auto-save file"
wait_title 'カプセル  V１．４０ - KPS_DOC1' || fail "no image window after the capture"
wait_stable || fail "the image window did not settle"
grim_shot "$WORK/image-window.png"
convert "$WORK/menu.bmp" "$WORK/menu.png"
[ "$(identify -format '%wx%h' "$WORK/menu.png")" = 1280x800 ] || fail "tool bar capture has the wrong size"
# Kapsel's own window is not in it.
[ "$(pixel "$WORK/menu.png" 640 400)" = "$EMPTY" ] || fail "the capture is not the empty desktop"
[ "$(pixel "$WORK/image-window.png" 300 400)" = "$EMPTY" ] ||
  fail "the image window does not show the capture's pixels"
if [ -n "${SCREENSHOT_DIR:-}" ]; then cp "$WORK/image-window.png" "$SCREENSHOT_DIR/"; fi
# The capture's copy on the clipboard, as another Wayland client reads it.
XDG_RUNTIME_DIR=$SWAY_RUNTIME timeout 5 wl-paste -t image/png >"$WORK/pasted.png" || fail "nothing on the clipboard"
same_pixels "$WORK/pasted.png" "$WORK/menu.png" || fail "the clipboard does not hold the capture"
# An accelerator typed through the compositor (a virtual keyboard, given a
# moment to appear on the seat): Ctrl+N opens a new image.
XDG_RUNTIME_DIR=$SWAY_RUNTIME wtype -s 600 -M ctrl -s 100 n -m ctrl
wait_title 'カプセル  V１．４０ - KPS_DOC2' || fail "Ctrl+N typed on sway opened no new image"
# A capture asked for on the command line goes to the running Kapsel (through
# the socket beside its lock: Wayland has no window messages).
rm -f "$WORK/menu.bmp"
kapsel_shot --capture desktop --delay 0 || fail "the hand-off to the running Kapsel failed"
wait_file "$WORK/menu.bmp" || fail "the running Kapsel did not take the command line's capture"
wait_title 'カプセル  V１．４０ - KPS_DOC3' || fail "no image window for the command line's capture"
# The tool bar's 範囲指定: the overlay of the running program, dragged.
wait_stable || fail "the screen did not settle"
rm -f "$WORK/menu.bmp"
"$HELPER" pointer 1280 800 move 619 70 press release
wait_fullscreen || fail "the tool bar's range capture showed no overlay"
wait_stable || fail "the overlay did not settle"
grim_shot "$WORK/gui-frozen.png"
"$HELPER" pointer 1280 800 move 300 200 press move 400 300 move 500 350 release
wait_file "$WORK/menu.bmp" || fail "the tool bar's range capture wrote no auto-save file"
convert "$WORK/menu.bmp" "$WORK/gui-range.png"
convert "$WORK/gui-frozen.png" -crop 200x150+300+200 +repage "$WORK/gui-crop.png"
same_pixels "$WORK/gui-range.png" "$WORK/gui-crop.png" || fail "the tool bar's range differs from the overlay's picture"
kill "$APP"
wait "$APP" 2>/dev/null || true

"$HELPER" window 400 300 kapsel-test-window >"$WORK/window.log" 2>&1 &
PIDS+=($!)
wait_title kapsel-test-window || fail "test window not shown again"
wait_stable || fail "the screen did not settle"

# --- outputs: scale 2, a turned one, two side by side ------------------------------
swaymsg output HEADLESS-1 scale 2 >/dev/null
wait_stable || fail "scale 2: the screen did not settle"
desktop_equals_grim "scale 2"
read -r DW DH2 < <(identify -format '%w %h\n' "$WORK/desk.png")
[ "$DW" = 1280 ] && [ "$DH2" = 800 ] || fail "scale 2 desktop is ${DW}x${DH2}, not the output's device pixels"
# Odd device pixels, reached through half logical pixels.
range_equals_grim "range at scale 2" 1280 800 201 151 777 533 "576x382+201+151"
# The image view at scale 2 shows the picture at 100 % one for one in
# device pixels (a one-pixel checker with two coloured corners).
convert -size 120x80 pattern:gray50 -fill red -draw "rectangle 0,0 9,9" -fill blue -draw "rectangle 110,70 119,79" \
  -type TrueColor "PNG24:$WORK/checker.png"
(cd "$WORK/cwd" && exec "$KAPSEL" "$WORK/checker.png" >>"$WORK/kapsel.log" 2>&1) &
APP=$!
PIDS+=($APP)
wait_title 'カプセル  V１．４０ - checker.png' || fail "scale 2: the picture did not open"
wait_stable || fail "scale 2: the image window did not settle"
grim_shot "$WORK/hidpi-view.png"
read -r RX RY < <(convert "$WORK/hidpi-view.png" txt: | awk -F'[,: ]+' '/#FF0000/ {print $1, $2; exit}')
[ -n "$RX" ] || fail "scale 2: the picture is not on the screen"
convert "$WORK/hidpi-view.png" -crop "120x80+$RX+$RY" +repage "$WORK/hidpi-crop.png"
same_pixels "$WORK/hidpi-crop.png" "$WORK/checker.png" || fail "scale 2: the image view does not show the picture one for one"
kill "$APP"
wait "$APP" 2>/dev/null || true
swaymsg output HEADLESS-1 scale 1 >/dev/null
for t in 90 180 270 flipped flipped-90 flipped-180 flipped-270; do
  swaymsg output HEADLESS-1 transform "$t" >/dev/null
  wait_stable || fail "turned $t: the screen did not settle"
  desktop_equals_grim "output turned $t"
  case $t in *90 | *270) want=800x1280 ;; *) want=1280x800 ;; esac
  [ "$(identify -format '%wx%h' "$WORK/desk.png")" = "$want" ] || fail "output turned $t captured as $(identify -format '%wx%h' "$WORK/desk.png")"
done
swaymsg output HEADLESS-1 transform normal >/dev/null
swaymsg create_output >/dev/null
swaymsg output HEADLESS-2 resolution 640x480 position 1280 100 >/dev/null
wait_stable || fail "two outputs: the screen did not settle"
desktop_equals_grim "two outputs"
read -r DW DH2 < <(identify -format '%w %h\n' "$WORK/desk.png")
[ "$DW" = 1920 ] && [ "$DH2" = 800 ] || fail "two outputs composed as ${DW}x${DH2}"
# Above and below the second output there is nothing: transparent, as in
# grim's picture; the outputs themselves opaque.
for spot in "1300 50 0" "1900 700 0" "100 100 255" "1500 300 255"; do
  read -r SX SY WANT <<<"$spot"
  [ "$(alpha "$WORK/desk.png" "$SX" "$SY")" = "$WANT" ] ||
    fail "two outputs: alpha at $SX,$SY is $(alpha "$WORK/desk.png" "$SX" "$SY"), grim's $(alpha "$WORK/grim.png" "$SX" "$SY")"
done
kapsel_shot --capture desktop --delay 0 --output - >"$WORK/stdout.png" || fail "two outputs: desktop to standard output"
same_pixels "$WORK/stdout.png" "$WORK/grim.png" || fail "two outputs: the desktop on standard output differs from grim"
[ "$(alpha "$WORK/stdout.png" 1300 50)" = 0 ] || fail "two outputs: the gap is not transparent on standard output"
# An overlay on each output: a range dragged on the second one.
range_equals_grim "range on the second output" 1920 800 1400 200 1600 400 "200x200+1400+200"
range_equals_grim "range on the first output" 1920 800 100 100 300 250 "200x150+100+100"
# One output by name and by number, and an area without the overlay: grim's
# picture of the same.
kapsel_shot --screen HEADLESS-2 --delay 0 --output "$WORK/screen2.png" || fail "--screen HEADLESS-2 failed"
grim_shot "$WORK/grim-screen2.png" "1280,100 640x480"
same_pixels "$WORK/screen2.png" "$WORK/grim-screen2.png" || fail "--screen HEADLESS-2 differs from grim"
kapsel_shot --screen 0 --delay 0 --output "$WORK/screen0.png" || fail "--screen 0 failed"
grim_shot "$WORK/grim-screen0.png" "0,0 1280x800"
same_pixels "$WORK/screen0.png" "$WORK/grim-screen0.png" || fail "--screen 0 differs from grim"
kapsel_shot --region 1200,50,300x400 --delay 0 --output "$WORK/region.png" || fail "--region across the outputs failed"
grim_shot "$WORK/grim-region.png" "1200,50 300x400"
same_pixels "$WORK/region.png" "$WORK/grim-region.png" || fail "--region across the outputs differs from grim"
[ "$(alpha "$WORK/region.png" 150 10)" = 0 ] && [ "$(alpha "$WORK/region.png" 150 60)" = 255 ] &&
  [ "$(alpha "$WORK/region.png" 10 10)" = 255 ] || fail "--region across the outputs: the gap is not transparent"
# As BMP (no transparency): black there.
kapsel_shot --region 1200,50,300x400 --delay 0 --output "$WORK/region.bmp" || fail "--region as BMP failed"
[ "$(pixel "$WORK/region.bmp" 150 10)" = "0,0,0" ] || fail "--region as BMP: the gap is $(pixel "$WORK/region.bmp" 150 10)"

# --- a scripted copy to the clipboard cannot be had on Wayland: said -----------------
if kapsel_shot --capture desktop --delay 0 --clipboard 2>"$WORK/clip.err"; then
  fail "--clipboard on Wayland reported success"
fi
grep -q -- '--output' "$WORK/clip.err" || fail "--clipboard on Wayland said: $(cat "$WORK/clip.err")"

# --- no back end: said, nothing written --------------------------------------------------
if KAPSEL_CAPTURE=none kapsel_shot --capture desktop --delay 0 --output "$WORK/none.png" 2>"$WORK/none.err"; then
  fail "a capture without a back end succeeded"
fi
grep -q 'Wayland' "$WORK/none.err" || fail "no message without a back end: $(cat "$WORK/none.err")"
[ ! -e "$WORK/none.png" ] || fail "a file was written without a back end"
echo "1 passed, 0 failed"
