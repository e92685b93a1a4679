#!/usr/bin/env bash
# Scripted captures: kapsel --capture MODE [--frame|--no-frame] [--delay MS]
# [--output FILE] [--clipboard]; exit codes 0, 1 and 2; a capture while a
# Kapsel window runs leaves that instance alone; --clipboard outlives the
# command; without --output the running Kapsel opens the capture.
source "$(dirname "$0")/common.sh"
"$HELPER" window 300 200 200 150 >/dev/null 2>&1 &
PIDS+=($!)
TESTWIN=$(wait_window kapsel-test-window) || fail "test window not shown"
cd "$WORK/cwd"
run() { "$KAPSEL" "$@" 2>>"$WORK/stderr.log"; }

# Usage errors: 2.
for bad in "--capture foo" "--capture" "--frame" "--capture desktop --delay -5" "--capture active --frame --no-frame" \
           "--no-such-option" "--region 1,2,0x5 --output x.png" "--region abc --output x.png" \
           "--region 1,2,3x4 --capture desktop --output x.png" "--window 0 --output x.png" "--window zz --output x.png" \
           "--screen 1" "--screen 0 --window 5 --output x.png"; do
  set +e; run $bad >/dev/null; rc=$?; set -e
  [ "$rc" = 2 ] || fail "'$bad' gave $rc, not 2"
done
run --help | grep -q -- '--capture' || fail "--help does not list --capture"
[ "$(run --version)" = "kapsel 1.40" ] || fail "--version"

# No display to reach (none named, or one that is not there): said, 1, no
# abort; the same for the window program.
nodisplay() { env -u DISPLAY -u WAYLAND_DISPLAY "$@"; }
absent_display() { env -u WAYLAND_DISPLAY DISPLAY=:999 "$@"; }
for how in nodisplay absent_display; do
  for args in "--capture desktop --delay 0 --output $WORK/nodisplay.png" ""; do
    set +e
    # shellcheck disable=SC2086
    $how "$KAPSEL" $args >/dev/null 2>"$WORK/nodisplay.err"; rc=$?
    set -e
    [ "$rc" = 1 ] || fail "$how '$args' gave $rc, not 1"
    grep -q '画面に接続できません' "$WORK/nodisplay.err" || fail "$how: $(cat "$WORK/nodisplay.err")"
    [ ! -e "$WORK/nodisplay.png" ] || fail "a file was written without a display"
  done
done

# Desktop to a file in each format, no countdown: the screen's pixels.
"$HELPER" grab "$WORK/root.bmp"
run --capture desktop --delay 0 --output "$WORK/d.png" || fail "desktop to PNG failed"
run --capture desktop --delay 0 --output "$WORK/d.bmp" || fail "desktop to BMP failed"
run --capture desktop --delay 0 --output "$WORK/d.jpg" || fail "desktop to JPEG failed"
[ "$(head -c 4 "$WORK/d.png" | tail -c 3)" = PNG ] || fail "d.png is not a PNG"
[ "$(head -c 2 "$WORK/d.bmp")" = BM ] || fail "d.bmp is not a BMP"
[ "$(head -c 3 "$WORK/d.jpg" | od -An -tx1 | tr -d ' ')" = ffd8ff ] || fail "d.jpg is not a JPEG"
convert "$WORK/d.png" -type truecolor "BMP3:$WORK/d-png.bmp"
"$HELPER" same "$WORK/d-png.bmp" "$WORK/root.bmp" || fail "the PNG differs from the screen"
"$HELPER" same "$WORK/d.bmp" "$WORK/root.bmp" || fail "the BMP differs from the screen"
# Names with the date and time and a free number; the name written is
# printed.
mkdir -p "$WORK/shots"
printed=$(run --capture desktop --delay 0 --output "$WORK/shots/%Y-%m-%d_%H%M%S.png") || fail "a dated name failed"
case "$printed" in "$WORK"/shots/20[0-9][0-9]-[01][0-9]-[0-3][0-9]_[0-9][0-9][0-9][0-9][0-9][0-9].png) ;;
  *) fail "a dated name printed '$printed'";; esac
[ -f "$printed" ] || fail "the printed name $printed is not there"
first=$(run --capture desktop --delay 0 --output "$WORK/shots/n-%n.png") || fail "a numbered name failed"
second=$(run --capture desktop --delay 0 --output "$WORK/shots/n-%n.png") || fail "a second numbered name failed"
[ "$first $second" = "$WORK/shots/n-1.png $WORK/shots/n-2.png" ] || fail "numbered names: $first $second"
[ -f "$WORK/shots/n-1.png" ] && [ -f "$WORK/shots/n-2.png" ] || fail "numbered files not written"

# Other types by the name's extension (any case): a name without one is
# PNG; WebP and TIFF through the toolkit's plugins; a type nothing writes is
# a usage error (2), said with the types that work, and nothing is written.
run --capture desktop --delay 0 --output "$WORK/shot" || fail "a name without an extension failed"
[ "$(head -c 4 "$WORK/shot" | tail -c 3)" = PNG ] || fail "a name without an extension is not PNG"
run --capture desktop --delay 0 --output "$WORK/k.webp" || fail "WebP failed"
[ "$(head -c 4 "$WORK/k.webp")$(head -c 12 "$WORK/k.webp" | tail -c 4)" = RIFFWEBP ] || fail "k.webp is not WebP"
run --capture desktop --delay 0 --output "$WORK/k.TIFF" || fail "TIFF failed"
case "$(head -c 4 "$WORK/k.TIFF" | od -An -tx1 | tr -d ' ')" in 49492a00 | 4d4d002a) ;; *) fail "k.TIFF is not TIFF";; esac
convert "$WORK/k.TIFF" -type truecolor "BMP3:$WORK/k-tiff.bmp"
"$HELPER" same "$WORK/k-tiff.bmp" "$WORK/root.bmp" || fail "the TIFF differs from the screen"
run --capture desktop --delay 0 --output "$WORK/d.JPEG" || fail "JPEG by .JPEG failed"
[ "$(head -c 3 "$WORK/d.JPEG" | od -An -tx1 | tr -d ' ')" = ffd8ff ] || fail "d.JPEG is not a JPEG"
: > "$WORK/stderr.log"
set +e; run --capture desktop --delay 0 --output "$WORK/k.xyz"; rc=$?; set -e
[ "$rc" = 2 ] || fail "an unknown type gave $rc, not 2"
[ ! -e "$WORK/k.xyz" ] || fail "an unknown type was written"
grep -q '書き出せません: .xyz (書き出せる種類: bmp, jpg, png.*webp' "$WORK/stderr.log" ||
  fail "an unknown type said: $(cat "$WORK/stderr.log")"
# To standard output.
run --capture desktop --delay 0 --output - > "$WORK/stdout.png" || fail "--output - failed"
cmp -s "$WORK/stdout.png" "$WORK/d.png" || fail "--output - differs from the file"
# A reader that has gone: a failed write (1, said), not SIGPIPE (141).
: > "$WORK/stderr.log"
set +e; run --capture desktop --delay 0 --output - | true; rc=${PIPESTATUS[0]}; set -e
[ "$rc" = 1 ] || fail "a closed pipe gave $rc, not 1"
grep -q '標準出力に書けませんでした' "$WORK/stderr.log" || fail "a closed pipe said: $(cat "$WORK/stderr.log")"
# Active window, with and without its frame (openbox: 1, 1, 20, 5).
xdotool windowactivate --sync "$TESTWIN"
run --capture active --no-frame --delay 0 --output "$WORK/client.bmp" || fail "active --no-frame failed"
run --capture active --frame --delay 0 --output "$WORK/whole.bmp" || fail "active --frame failed"
read -r W H < <("$HELPER" size "$WORK/client.bmp")
[ "$W" = 300 ] && [ "$H" = 200 ] || fail "active --no-frame is ${W}x${H}"
read -r W H < <("$HELPER" size "$WORK/whole.bmp")
[ "$W" = 302 ] && [ "$H" = 225 ] || fail "active --frame is ${W}x${H}"
"$HELPER" check "$WORK/client.bmp" 300 200 0 0 300 200 || fail "active window pixels"
# Nothing captured: 1 with a message. A range abandoned with Esc; a file
# that cannot be written.
set +e
( wait_overlay && xdotool key Escape ) &
run --capture range --delay 0 --output "$WORK/none.png"; rc=$?
set -e
[ "$rc" = 1 ] || fail "an abandoned range gave $rc, not 1"
[ ! -e "$WORK/none.png" ] || fail "an abandoned range wrote a file"
# The system's reason is said: a folder that is not there, a full device, a
# folder in the file's place.
mkdir -p "$WORK/a-folder.png"
for case in "$WORK/no/such/folder/x.png|No such file or directory" "/dev/full|No space left on device" \
            "$WORK/a-folder.png|Is a directory"; do
  : > "$WORK/stderr.log"
  set +e; LC_ALL=C run --capture desktop --delay 0 --output "${case%%|*}"; rc=$?; set -e
  [ "$rc" = 1 ] || fail "an unwritable file (${case%%|*}) gave $rc, not 1"
  grep -q "ファイルを保存できませんでした。.*(${case#*|})" "$WORK/stderr.log" ||
    fail "${case%%|*}: the reason is not said: $(cat "$WORK/stderr.log")"
done
# A range dragged: its pixels.
( wait_overlay && xdotool mousemove 250 200 mousedown 1 mousemove 350 260 mousemove 450 300 mouseup 1 ) &
run --capture range --delay 0 --output "$WORK/range.bmp" || fail "range capture failed"
"$HELPER" region "$WORK/range.bmp" "$WORK/root.bmp" 250 200 || fail "range pixels"

# An area without the overlay, in both forms: the screen's pixels; cut at
# the desktop's edge; wholly outside: 1, said.
run --region 250,200,300x150 --delay 0 --output "$WORK/region.bmp" || fail "--region X,Y,WxH failed"
"$HELPER" region "$WORK/region.bmp" "$WORK/root.bmp" 250 200 || fail "--region pixels"
read -r W H < <("$HELPER" size "$WORK/region.bmp")
[ "$W $H" = "300 150" ] || fail "--region is ${W}x${H}"
read -r RW RH < <(xdpyinfo | sed -n 's/.*dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
run --region "200x100+$((RW - 80))+$((RH - 24))" --delay 0 --output "$WORK/edge.bmp" || fail "--region WxH+X+Y failed"
read -r W H < <("$HELPER" size "$WORK/edge.bmp")
[ "$W $H" = "80 24" ] || fail "--region at the edge is ${W}x${H}, not cut to 80x24"
"$HELPER" region "$WORK/edge.bmp" "$WORK/root.bmp" $((RW - 80)) $((RH - 24)) || fail "--region at the edge: pixels"
: > "$WORK/stderr.log"
set +e; run --region "$((RW + 10)),0,50x50" --delay 0 --output "$WORK/outside.bmp"; rc=$?; set -e
[ "$rc" = 1 ] || fail "--region outside the desktop gave $rc, not 1"
grep -q 'デスクトップ' "$WORK/stderr.log" || fail "--region outside said: $(cat "$WORK/stderr.log")"
[ ! -e "$WORK/outside.bmp" ] || fail "--region outside wrote a file"
# A window by its id, decimal and hex, with and without its frame; one that
# is not there: 1.
run --window "$TESTWIN" --no-frame --delay 0 --output "$WORK/byid.bmp" || fail "--window ID failed"
"$HELPER" check "$WORK/byid.bmp" 300 200 0 0 300 200 || fail "--window ID pixels"
run --window "$(printf '0x%x' "$TESTWIN")" --frame --delay 0 --output "$WORK/byhex.bmp" || fail "--window 0xID failed"
cmp -s "$WORK/byhex.bmp" "$WORK/whole.bmp" || fail "--window 0xID --frame differs from the active window with its frame"
set +e; run --window 0x7ffffff0 --delay 0 --output "$WORK/gone.bmp"; rc=$?; set -e
[ "$rc" = 1 ] || fail "--window of no window gave $rc, not 1"
# One monitor of two (the root split by RandR monitors), by number and by name.
xrandr --setmonitor kapsel-left "$((RW / 2))/100x$RH/100+0+0" none
xrandr --setmonitor kapsel-right "$((RW - RW / 2))/100x$RH/100+$((RW / 2))+0" none
trap 'xrandr --delmonitor kapsel-left >/dev/null 2>&1; xrandr --delmonitor kapsel-right >/dev/null 2>&1; cleanup' EXIT
run --screen 1 --delay 0 --output "$WORK/screen1.bmp" || fail "--screen 1 failed"
read -r W H < <("$HELPER" size "$WORK/screen1.bmp")
[ "$W $H" = "$((RW - RW / 2)) $RH" ] || fail "--screen 1 is ${W}x${H}"
"$HELPER" region "$WORK/screen1.bmp" "$WORK/root.bmp" $((RW / 2)) 0 || fail "--screen 1 pixels"
run --screen kapsel-left --delay 0 --output "$WORK/screenl.bmp" || fail "--screen NAME failed"
"$HELPER" region "$WORK/screenl.bmp" "$WORK/root.bmp" 0 0 || fail "--screen NAME pixels"
: > "$WORK/stderr.log"
set +e; run --screen 9 --delay 0 --output "$WORK/screen9.bmp"; rc=$?; set -e
[ "$rc" = 1 ] || fail "--screen 9 gave $rc, not 1"
grep -q 'kapsel-left' "$WORK/stderr.log" || fail "--screen 9 did not name the monitors there: $(cat "$WORK/stderr.log")"
xrandr --delmonitor kapsel-left; xrandr --delmonitor kapsel-right
trap cleanup EXIT

# With a Kapsel window running: the scripted capture works and leaves the
# instance, its hook and its settings alone.
DELAY=100 CLIP=0 TRAY=0 POPUP=1 TYPE=1 write_ini
before=$(md5sum < "$WORK/cwd/kapsel.ini")
start_kapsel
MAIN=$(wait_window "$MAIN_TITLE") || fail "main window not shown"
xdotool windowmove --sync "$MAIN" 700 500
# The moved window and its frame drawn: two like pictures of the root in a
# row (a slow build redraws after the move has been reported).
screen_settled() {
  import -window root -type truecolor "BMP3:$WORK/import.bmp"
  sleep 0.2
  import -window root -type truecolor "BMP3:$WORK/import2.bmp"
  cmp -s "$WORK/import.bmp" "$WORK/import2.bmp"
}
wait_for 10 screen_settled || fail "the screen did not settle after the move"
run --capture desktop --delay 0 --output "$WORK/while.bmp" || fail "capture while Kapsel runs failed"
"$HELPER" same "$WORK/while.bmp" "$WORK/import.bmp" || fail "capture while Kapsel runs differs from import -window root"
kill -0 "$APP" 2>/dev/null || fail "the running instance ended"
[ "$(md5sum < "$WORK/cwd/kapsel.ini")" = "$before" ] || fail "the settings file changed"
# Its hook still takes Ctrl+right clicks (menu at the pointer).
xdotool mousemove 300 300 keydown ctrl click 3 keyup ctrl
wait_popup || fail "the running instance's hook no longer answers (no menu)"
eval "$(xdotool getmouselocation --shell)"
xprop -id "$WINDOW" WM_CLASS 2>/dev/null | grep -qi kapsel || fail "the running instance's hook no longer answers"
xdotool key Escape
# Without --output: the running Kapsel opens the capture as an image window.
run --capture desktop --delay 0 || fail "handing the capture to the running Kapsel failed"
wait_for 5 title_is "$MAIN_TITLE - KPS_DOC1" || fail "the running Kapsel did not open the capture ($(main_title))"
# The hand-over's outcome: a capture asked for while the instance counts down
# is refused there, and the command says so (1); the one counting down ends
# with 0 once its image window is there.
run --capture desktop --delay 2000 &
HANDED=$!
wait_window 'ｶｳﾝﾄﾀﾞｳﾝ' 5 >/dev/null || fail "no countdown for the handed-over capture"
: > "$WORK/stderr.log"
set +e; run --capture active --delay 0; rc=$?; set -e
[ "$rc" = 1 ] || fail "a capture the busy instance refused gave $rc, not 1"
grep -q '別のハードコピーの最中' "$WORK/stderr.log" || fail "the refusal said: $(cat "$WORK/stderr.log")"
wait "$HANDED" || fail "the handed-over capture did not end with 0"
wait_for 5 title_is "$MAIN_TITLE - KPS_DOC2" || fail "the handed-over capture made no image window ($(main_title))"
# Stopped in the instance (Esc on its countdown): 1, said.
run --capture desktop --delay 3000 &
HANDED=$!
CD=$(wait_window 'ｶｳﾝﾄﾀﾞｳﾝ' 5) || fail "no countdown for the capture to stop"
xdotool windowactivate --sync "$CD" key Escape
set +e; wait "$HANDED"; rc=$?; set -e
[ "$rc" = 1 ] || fail "a capture stopped in the instance gave $rc, not 1"
stop_kapsel

# --clipboard: still there after the command returned (no clipboard manager
# runs here, so a background Kapsel keeps it until another program takes it).
start=$(date +%s%N)
run --capture active --no-frame --delay 0 --clipboard || fail "--clipboard failed"
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$elapsed" -lt 10000 ] || fail "--clipboard did not return"
xclip -selection clipboard -t image/png -o > "$WORK/clip.png" || fail "nothing on the clipboard"
convert "$WORK/clip.png" -type truecolor "BMP3:$WORK/clip.bmp"
"$HELPER" same "$WORK/clip.bmp" "$WORK/client.bmp" || fail "the clipboard holds another picture"
# Another program takes the clipboard: the background owner ends.
APP="" # no instance now: every process of the program's from here is the owner
OWNER=$(keeper_pids)
[ -n "$OWNER" ] || fail "no background clipboard owner"
PIDS+=($OWNER)
echo text | xclip -selection clipboard -i -quiet >/dev/null 2>&1 &
PIDS+=($!)
ends_within "$OWNER" 5 || fail "the background clipboard owner did not end"
echo "1 passed, 0 failed"
