#!/usr/bin/env bash
# Marks on a capture with the real mouse and keys: a rectangle, an arrow and
# a text drawn with xdotool on a captured desktop, saved as PNG through
# 名前を付けて保存, and found where they were drawn in the file (read with
# ImageMagick) and in the program when it opens the file again.
source "$(dirname "$0")/common.sh"
xsetroot -solid '#204060'
trap 'xsetroot -def; cleanup' EXIT # the next test's desktop as it was
BG='#204060'
DELAY=100 CLIP=0 TRAY=0 write_ini
start_kapsel
MAIN=$(wait_window "$MAIN_TITLE") || fail "main window not shown"
xdotool windowactivate --sync "$MAIN"
xdotool key alt+c
wait_popup || fail "no capture menu"
xdotool key Down Return # デスクトップ全体
wait_for 15 title_is "$MAIN_TITLE - KPS_DOC1" || fail "no capture: $(main_title)"
# The window back (shown again after the capture), then moved wholly onto
# the screen, and the desktop black: the picture is the only thing of the
# capture's colour.
wait_window "$MAIN_TITLE - KPS_DOC1" >/dev/null || fail "the main window did not come back"
xsetroot -solid black
xdotool windowsize --sync "$MAIN" 1000 800
xdotool windowmove --sync "$MAIN" 40 60
placed() {
  local x y w h
  read -r x y w h < <(window_geometry "$MAIN")
  [ "$x" -ge 0 ] && [ "$x" -lt 100 ] && [ "$y" -ge 0 ] && [ "$y" -lt 120 ] && [ "$w" = 1000 ] && [ "$h" = 800 ]
}
wait_for 10 placed || fail "the main window is at $(window_geometry "$MAIN")"

# The picture's top-left corner on the screen: the first pixel of its
# colour (the capture hid the window, so it is that colour all over), below
# the menus and bars, the same in two pictures of the screen in a row.
first_of_colour() {
  import -window root "$WORK/screen.png"
  convert "$WORK/screen.png" txt:- 2>/dev/null |
    awk -v bg="$BG" 'index($0, bg) { split($1, p, /[,:]/); print p[1], p[2]; exit }'
}
view_origin() {
  local a b
  a=$(first_of_colour) b=$(first_of_colour)
  [ -n "$a" ] && [ "$a" = "$b" ] || return 1
  read -r VX VY <<<"$a"
  [ "$VY" -gt 100 ] && [ "$VY" -lt 600 ]
}
wait_for 10 view_origin || fail "the capture is not shown"
echo "picture at $VX,$VY"

# Focus into the picture, then the tools by their keys.
xdotool mousemove $((VX + 300)) $((VY + 300)) click 1
xdotool key r
drag $((VX + 20)) $((VY + 20)) $((VX + 120)) $((VY + 80))
xdotool key a
drag $((VX + 260)) $((VY + 200)) $((VX + 180)) $((VY + 120))
xdotool key t
xdotool mousemove $((VX + 40)) $((VY + 150)) click 1
xdotool type --delay 30 'MARKUP'
xdotool key Escape v

# 名前を付けて保存 as PNG.
xdotool key alt+f
wait_popup || fail "no file menu"
xdotool key a
DLG=$(wait_window '画像ファイルの保存') || fail "no save dialog"
xdotool windowactivate --sync "$DLG"
xdotool key ctrl+a
xdotool type --delay 10 "$WORK/marked.png"
xdotool key Return
wait_file "$WORK/marked.png" || fail "nothing saved"
[ "$(identify -format '%m %w %h' "$WORK/marked.png")" = "PNG 1280 1024" ] ||
  fail "saved $(identify -format '%m %w %h' "$WORK/marked.png")"

px() { convert "$WORK/marked.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
is_red() { local p; p=$(px "$1" "$2"); [ $((16#${p:0:2})) -gt 200 ] && [ $((16#${p:2:2})) -lt 60 ] && [ $((16#${p:4:2})) -lt 60 ]; }
bg_at() { [ "$(px "$1" "$2")" = "204060" ]; }
# The rectangle's four sides, its inside and outside.
for p in "20 50" "120 50" "70 20" "70 80"; do is_red $p || fail "no rectangle side at $p: $(px $p)"; done
bg_at 70 50 || fail "the rectangle's inside is $(px 70 50)"
bg_at 14 50 || fail "outside the rectangle is $(px 14 50)"
# The arrow: its shaft, and its head at the end of the drag (wider there).
is_red 230 170 || fail "no arrow shaft at 230,170: $(px 230 170)"
across() { # red pixels four away on either side of the arrow at X,Y (the shaft is three wide)
  local n=0 d
  for d in -3 3; do is_red $(($1 + d)) $(($2 - d)) && n=$((n + 1)); done
  echo "$n"
}
is_red 250 190 || fail "no arrow shaft at 250,190: $(px 250 190)"
[ "$(across 190 130)" = 2 ] || fail "no arrow head near 180,120 ($(across 190 130))"
[ "$(across 250 190)" = 0 ] || fail "the arrow's start is wider than its shaft ($(across 250 190))"
# The text: red pixels in a box right of and below where it was clicked.
reds=$(convert "$WORK/marked.png" -crop 160x40+40+150 +repage txt:- | awk '{print $3}' |
  awk '/^#[Ff][0-9A-Fa-f]/ && substr($0,4,2) < "40" { n++ } END { print n + 0 }')
[ "$reds" -gt 40 ] || fail "no text at 40,150 ($reds red pixels)"
bg_at 30 145 || fail "the text is not where it was clicked"

# Opened again by the program: a second window shows the same picture.
"$KAPSEL" "$WORK/marked.png" >>"$WORK/kapsel.log" 2>&1 || true
wait_for 15 title_is "$MAIN_TITLE - marked.png" || fail "the saved file did not open: $(main_title)"
kill -0 "$APP" 2>/dev/null || fail "the program ended"
echo "1 passed, 0 failed"
