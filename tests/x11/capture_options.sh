#!/usr/bin/env bash
# Clipboard copy on and off, the external program with %BMP only when
# auto-save is on, a second capture command during the countdown, and STOP.
source "$(dirname "$0")/common.sh"
start_tray
"$HELPER" window 240 160 300 300 >/dev/null 2>&1 &
PIDS+=($!)
WIN=$(wait_window kapsel-test-window) || fail "test window not shown"

# Clipboard on: another process reads an image of the capture's size.
DELAY=100 FRAME=0 CLIP=1 AUTOSAVE=1 AUTOFILE=$WORK/a.bmp TRAY=1 write_ini
start_kapsel
xdotool windowactivate --sync "$WIN"
tray_menu 1
wait_file "$WORK/a.bmp" || fail "no capture"
# The clipboard is set before the file is written.
xclip -selection clipboard -t image/png -o > "$WORK/clip.png" 2>/dev/null || fail "no image on the clipboard"
[ "$(identify -format '%w %h' "$WORK/clip.png")" = "240 160" ] || fail "clipboard image has the wrong size"
stop_kapsel

# Clipboard off: the clipboard keeps what it had.
# -quiet keeps xclip in the foreground, so that it can be stopped.
printf 'keep me' | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
PIDS+=($!)
clipboard_is() { [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$1" ]; }
wait_for 5 clipboard_is 'keep me' || fail "xclip did not take the clipboard"
rm -f "$WORK/a.bmp"
DELAY=100 FRAME=0 CLIP=0 AUTOSAVE=1 AUTOFILE=$WORK/a.bmp TRAY=1 write_ini
start_kapsel
xdotool windowactivate --sync "$WIN"
tray_menu 1
wait_file "$WORK/a.bmp" || fail "no capture"
[ "$(xclip -selection clipboard -o 2>/dev/null)" = "keep me" ] || fail "the clipboard changed with copying off"
stop_kapsel

# External program: started with %BMP replaced, only with auto-save on.
cat > "$WORK/ext.sh" <<EXT
#!/bin/sh
printf '%s\n' "\$@" > "$WORK/ext.out"
EXT
chmod +x "$WORK/ext.sh"
rm -f "$WORK/a.bmp"
DELAY=100 CLIP=0 AUTOSAVE=1 AUTOFILE=$WORK/a.bmp RUNEXT=1 EXTPROG="$WORK/ext.sh --file %BMP %BMP" TRAY=1 write_ini
start_kapsel
tray_menu 2
wait_file "$WORK/ext.out" || fail "external program not started"
[ "$(cat "$WORK/ext.out")" = "$(printf -- '--file\n%s\n%%BMP' "$WORK/a.bmp")" ] || fail "external program got: $(cat "$WORK/ext.out")"
stop_kapsel
# An auto-save path with blanks and quotes is one argument; a program path
# with a blank is written in double quotes.
rm -f "$WORK/ext.out"
mkdir -p "$WORK/my dir"
cp "$WORK/ext.sh" "$WORK/my dir/ext prog.sh"
DELAY=100 CLIP=0 AUTOSAVE=1 AUTOFILE="$WORK/my dir/it's \"a\" b.bmp" RUNEXT=1 \
  EXTPROG="\"$WORK/my dir/ext prog.sh\" --file %BMP" TRAY=1 write_ini
start_kapsel
tray_menu 2
wait_file "$WORK/ext.out" || fail "external program with a blank in its path not started"
[ "$(cat "$WORK/ext.out")" = "$(printf -- '--file\n%s' "$WORK/my dir/it's \"a\" b.bmp")" ] ||
  fail "external program got: $(cat "$WORK/ext.out")"
[ -s "$WORK/my dir/it's \"a\" b.bmp" ] || fail "no auto-save file with blanks and quotes"
stop_kapsel
rm -f "$WORK/ext.out"
DELAY=100 CLIP=0 AUTOSAVE=0 RUNEXT=1 EXTPROG="$WORK/ext.sh %BMP" TRAY=0 write_ini
start_kapsel
tray_menu 2
wait_for 10 title_is "$MAIN_TITLE - KPS_DOC1" || fail "no capture: $(main_title)"
# Nothing to wait for: the time a started program would take to write.
sleep 0.5
[ ! -f "$WORK/ext.out" ] || fail "external program started without auto-save"

# A second capture command during the countdown makes no second capture.
stop_kapsel
DELAY=2000 CLIP=0 AUTOSAVE=0 TRAY=1 write_ini
start_kapsel
tray_menu 2
wait_window 'ｶｳﾝﾄﾀﾞｳﾝ' 5 >/dev/null || fail "no countdown"
tray_menu 2
wait_for 15 title_is "$MAIN_TITLE - KPS_DOC1" || fail "the capture did not finish: $(main_title)"
# The tray menu opens after every command queued before it: a second
# capture would show its countdown by then.
click_tray
wait_popup || fail "no tray menu after the capture"
xdotool key Escape
xdotool search --onlyvisible --name '^ｶｳﾝﾄﾀﾞｳﾝ$' >/dev/null 2>&1 && fail "a second countdown is up"
# (The right click hid the main window: its name is still there.)
xdotool search --name 'KPS_DOC2' >/dev/null 2>&1 && fail "a second capture was made"
stop_kapsel

# A countdown over a dialog of ours: none of it is in the capture, where
# the dialog shows what it showed before the countdown.
rm -f "$WORK/a.bmp"
DELAY=1000 CLIP=0 AUTOSAVE=1 AUTOFILE=$WORK/a.bmp TRAY=0 write_ini
start_kapsel
MAIN=$(wait_window "$MAIN_TITLE") || fail "main window not shown"
xdotool windowactivate --sync "$MAIN" key alt+o
wait_popup || fail "no options menu"
xdotool key Return
wait_window 'その他（オプション設定）' 5 >/dev/null || fail "options dialog not shown"
# The screen once the dialog is drawn: two pictures in a row alike (its
# text field's cursor may blink: a few pixels).
import -window root "$WORK/before.png"
for _ in $(seq 1 50); do
  sleep 0.1
  import -window root "$WORK/now.png"
  diff=$(compare -metric AE "$WORK/before.png" "$WORK/now.png" /dev/null 2>&1 || true)
  mv "$WORK/now.png" "$WORK/before.png"
  [ "${diff%% *}" -lt 100 ] 2>/dev/null && break
done
tray_menu 2
CD=$(wait_window 'ｶｳﾝﾄﾀﾞｳﾝ' 3) || fail "countdown not shown"
eval "$(xdotool getwindowgeometry --shell "$CD")" # X Y WIDTH HEIGHT
wait_file "$WORK/a.bmp" || fail "no capture under the dialog"
AREA="${WIDTH}x${HEIGHT}+${X}+${Y}"
convert "$WORK/a.bmp" -crop "$AREA" +repage "$WORK/captured.png"
convert "$WORK/before.png" -crop "$AREA" +repage "$WORK/dialog.png"
diff=$(compare -metric AE "$WORK/captured.png" "$WORK/dialog.png" /dev/null 2>&1 || true)
[ "${diff%% *}" -lt 100 ] 2>/dev/null ||
  fail "the countdown is in the capture ($diff of $((WIDTH * HEIGHT)) pixels differ from the dialog)"
stop_kapsel

# STOP (Esc on the countdown): no image; the window comes back when it was shown.
DELAY=3000 CLIP=0 AUTOSAVE=0 TRAY=0 write_ini
start_kapsel
xdotool windowactivate --sync "$(xdotool search --onlyvisible --name "^$MAIN_TITLE\$" | head -n 1)"
xdotool key alt+c Return
CD=$(wait_window 'ｶｳﾝﾄﾀﾞｳﾝ' 5) || fail "no countdown"
xdotool windowactivate --sync "$CD" key Escape
wait_for 5 title_is "$MAIN_TITLE" || fail "STOP: window shows '$(main_title)'"
echo "1 passed, 0 failed"
