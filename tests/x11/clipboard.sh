#!/usr/bin/env bash
# The clipboard between processes: a selection copied with Ctrl+C is read by
# another process, and an image another process offers pastes with Ctrl+V.
source "$(dirname "$0")/common.sh"
CLIP=0 TRAY=0 write_ini
start_kapsel
MAIN=$(wait_window "$MAIN_TITLE") || fail "main window not shown"
xdotool windowactivate --sync "$MAIN"
xdotool key ctrl+n
wait_for 5 title_is "$MAIN_TITLE - KPS_DOC1" || fail "no new image: $(main_title)"
# clip_size_is "W H": the clipboard holds a picture of that size.
clip_size_is() {
  xclip -selection clipboard -t image/png -o > "$WORK/clip.png" 2>/dev/null &&
    [ "$(identify -format '%w %h' "$WORK/clip.png" 2>/dev/null)" = "$1" ]
}
# すべて選択 from the Edit menu (範囲指定 ▸ すべて選択).
xdotool key alt+e
wait_popup || fail "no edit menu"
xdotool key Down Down Down Right
# The submenu up (a second menu window) before its first item is chosen.
two_menus() {
  local n=0 w
  for w in $(xdotool search --onlyvisible --classname kapsel 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
    xwininfo -children -id "$w" 2>/dev/null | grep -q 'Parent window id: .*(the root window)' && n=$((n + 1))
  done
  [ "$n" -ge 2 ]
}
wait_for 15 two_menus || fail "no submenu"
xdotool key Return
wait_for 15 popup_gone || fail "the menu did not close"
xdotool key ctrl+c
wait_for 15 clip_size_is "500 500" || fail "copied $(identify -format '%w %h' "$WORK/clip.png" 2>/dev/null)"

convert -size 40x30 xc:'#0000ff' "$WORK/blue.png"
xclip -quiet -selection clipboard -t image/png -i "$WORK/blue.png" >/dev/null 2>&1 &
XCLIP=$!
PIDS+=($XCLIP)
wait_for 5 clip_size_is "40 30" || fail "xclip did not take the clipboard"
xdotool windowactivate --sync "$MAIN"
xdotool key ctrl+v ctrl+c # the floating selection back to the clipboard
# xclip ends when the program takes the clipboard from it.
ends_within "$XCLIP" 5 || fail "the program did not copy the pasted picture"
xclip -selection clipboard -t image/png -o > "$WORK/pasted.png" 2>/dev/null || fail "nothing on the clipboard after paste"
[ "$(identify -format '%w %h' "$WORK/pasted.png")" = "40 30" ] || fail "pasted $(identify -format '%w %h' "$WORK/pasted.png")"
[ "$(convert "$WORK/pasted.png" -format '%[pixel:p{5,5}]' info:)" = "srgb(0,0,255)" ] || fail "pasted pixels differ"
# Without a clipboard manager, what the program put on the clipboard stays
# there after 終了, until another program takes the clipboard.
xdotool windowactivate --sync "$MAIN" key alt+f
wait_popup || fail "no file menu"
xdotool key x # 終了(X)
ends_within "$APP" 5 || fail "終了 did not end the program"
xclip -selection clipboard -t image/png -o > "$WORK/kept.png" 2>/dev/null || fail "the clipboard emptied as the program ended"
[ "$(identify -format '%w %h' "$WORK/kept.png")" = "40 30" ] || fail "kept $(identify -format '%w %h' "$WORK/kept.png")"
[ "$(convert "$WORK/kept.png" -format '%[pixel:p{5,5}]' info:)" = "srgb(0,0,255)" ] || fail "kept pixels differ"
# The process keeping it: the program's own, started from the work folder.
KEEPER=$(keeper_pids)
[ -n "$KEEPER" ] || fail "no process keeps the clipboard"
PIDS+=("$KEEPER")
printf 'mine now' | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
PIDS+=($!)
ends_within "$KEEPER" 5 || fail "the clipboard's keeper goes on after another program took the clipboard"
[ "$(xclip -selection clipboard -o 2>/dev/null)" = "mine now" ] || fail "the other program's text is not on the clipboard"
echo "1 passed, 0 failed"
