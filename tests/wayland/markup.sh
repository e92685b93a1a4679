#!/usr/bin/env bash
# A mark on sway: a picture opened in the program, a rectangle drawn with
# the compositor's pointer after its key was typed, and 上書き保存 (Ctrl+S)
# writes it into the file where it was drawn.
source "$(dirname "$0")/common.sh"
start_sway
convert -size 400x300 xc:'#204060' "$WORK/picture.png"
DELAY=100 CLIP=0 write_ini
(cd "$WORK/cwd" && exec "$KAPSEL" "$WORK/picture.png" >>"$WORK/kapsel.log" 2>&1) &
APP=$!
PIDS+=($APP)
wait_title 'カプセル  V１．４０ - picture.png' || fail "the picture did not open"
wait_stable || fail "the screen did not settle"
# The picture's top-left corner on the screen: its colour's first pixel.
grim_shot "$WORK/screen.png"
read -r VX VY < <(convert "$WORK/screen.png" txt:- | awk 'index($0, "#204060") { split($1, p, /[,:]/); print p[1], p[2]; exit }')
[ -n "${VY:-}" ] || fail "the picture is not on the screen"
echo "picture at $VX,$VY"
"$HELPER" pointer 1280 800 move $((VX + 300)) $((VY + 250)) press release
XDG_RUNTIME_DIR=$SWAY_RUNTIME wtype -s 600 r
"$HELPER" pointer 1280 800 move $((VX + 30)) $((VY + 40)) press move $((VX + 80)) $((VY + 70)) \
  move $((VX + 130)) $((VY + 100)) release
XDG_RUNTIME_DIR=$SWAY_RUNTIME wtype -s 600 -M ctrl -s 100 s -m ctrl
red_at() { # the saved file has the rectangle's colour at X,Y
  local p; p=$(pixel "$WORK/picture.png" "$1" "$2") || return 1
  local r=${p%%,*} rest=${p#*,}; local g=${rest%%,*} b=${rest#*,}
  [ "$r" -gt 200 ] && [ "$g" -lt 60 ] && [ "$b" -lt 60 ]
}
wait_for_red() { for _ in $(seq 1 100); do red_at "$1" "$2" && return 0; sleep 0.1; done; return 1; }
wait_for_red 30 70 || fail "no rectangle in the saved file at 30,70: $(pixel "$WORK/picture.png" 30 70)"
for p in "130 70" "80 40" "80 100"; do red_at $p || fail "no rectangle side at $p: $(pixel "$WORK/picture.png" $p)"; done
[ "$(pixel "$WORK/picture.png" 80 70)" = "32,64,96" ] || fail "the rectangle's inside is $(pixel "$WORK/picture.png" 80 70)"
[ "$(pixel "$WORK/picture.png" 24 70)" = "32,64,96" ] || fail "outside the rectangle is $(pixel "$WORK/picture.png" 24 70)"
kill -0 "$APP" || fail "the program ended"
echo "1 passed, 0 failed"
