#!/usr/bin/env bash
# Image windows with real keys: three new images, Ctrl+F6 and Ctrl+Shift+F6
# step through them, the ウィンドウ menu's list activates one, 新しいウィンドウを開く
# opens a second window on it, 閉じる closes the active image.
source "$(dirname "$0")/common.sh"
TRAY=0 write_ini
start_kapsel
MAIN=$(wait_window "$MAIN_TITLE") || fail "main window not shown"
active_is() { # waits for the main window's title to end in " - $1"
  wait_for 5 title_is "$MAIN_TITLE - $1" && return 0
  echo "title: $(xdotool getwindowname "$MAIN")"
  return 1
}
xdotool windowactivate --sync "$MAIN"
for n in 1 2 3; do
  xdotool key ctrl+n
  active_is "KPS_DOC$n" || fail "new image $n not active"
done
xdotool key ctrl+F6
active_is KPS_DOC1 || fail "Ctrl+F6 did not go on to the next window"
xdotool key ctrl+shift+F6
active_is KPS_DOC3 || fail "Ctrl+Shift+F6 did not go back"
# The window list: the second entry.
xdotool key alt+w
wait_popup || fail "no window menu"
xdotool key 2
active_is KPS_DOC2 || fail "the window list did not activate KPS_DOC2"
# 新しいウィンドウを開く on it.
xdotool key alt+w
wait_popup || fail "no window menu"
xdotool key n
active_is "KPS_DOC2:2" || fail "no second window on KPS_DOC2"
# 閉じる: the image goes with both its windows.
xdotool key alt+f
wait_popup || fail "no file menu"
xdotool key c
gone() { case "$(xdotool getwindowname "$MAIN")" in *KPS_DOC2*) return 1 ;; esac; }
wait_for 5 gone || true
case "$(xdotool getwindowname "$MAIN")" in
  *KPS_DOC2*) fail "閉じる left the image open" ;;
  "$MAIN_TITLE - KPS_DOC1" | "$MAIN_TITLE - KPS_DOC3") ;;
  *) fail "unexpected title after 閉じる: $(xdotool getwindowname "$MAIN")" ;;
esac
# The list now holds two entries: a third is not there.
xdotool key alt+w
wait_popup || fail "no window menu"
xdotool key 3 Escape
wait_for 15 popup_gone || fail "the window menu did not close"
# The menu opens again once those keys are handled.
xdotool key alt+w
wait_popup || fail "the program no longer answers"
xdotool key Escape
kill -0 "$APP" 2>/dev/null || fail "the program ended"
echo "1 passed, 0 failed"
