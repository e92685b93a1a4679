#!/usr/bin/env bash
# The tray icon answers while a dialog is open and during the countdown: its
# menu shows, a capture asked for during the countdown is refused, and Exit
# ends the program.
source "$(dirname "$0")/common.sh"
start_tray
# menu_shown: a popup (override-redirect) window of the program is mapped,
# taller than the tray icon's own (also override-redirect) window.
menu_shown() {
  local info
  for w in $(xdotool search --onlyvisible --classname kapsel 2>/dev/null); do
    info=$(xwininfo -id "$w" 2>/dev/null) || continue
    grep -q 'Override Redirect State: yes' <<<"$info" || continue
    [ "$(awk '/Height:/ {print $2}' <<<"$info")" -gt 40 ] && return 0
  done
  return 1
}
tray_click() {
  xdotool mousemove $((1280 - 12)) 12 click 3
  sleep 0.8
}

# A modal dialog of the main window (the options dialog).
TRAY=0 write_ini
start_kapsel
MAIN=$(wait_window "$MAIN_TITLE") || fail "main window not shown"
xdotool windowactivate --sync "$MAIN" key alt+o
sleep 0.5
xdotool key Return
DLG=$(wait_window 'その他（オプション設定）' 5) || fail "options dialog not shown"
menu_shown && fail "a menu was open before the click"
tray_click
menu_shown || fail "the tray menu did not open while the dialog was open"
xdotool key Up Return # 終了
ends_within "$APP" 3 || fail "Exit from the tray menu did not end the program while the dialog was open"

# During a countdown of four seconds.
DELAY=4000 TRAY=0 write_ini
start_kapsel
tray_menu 2 # デスクトップ全体
wait_window 'ｶｳﾝﾄﾀﾞｳﾝ' 3 >/dev/null || fail "countdown not shown"
tray_click
menu_shown || fail "the tray menu did not open during the countdown"
xdotool key Down Return # アクティブウィンドウ: refused while a capture is busy
sleep 0.5
[ "$(visible_count 'ｶｳﾝﾄﾀﾞｳﾝ')" = 1 ] || fail "a second countdown started"
kill -0 "$APP" 2>/dev/null || fail "the program ended"
tray_click
xdotool key Up Return # 終了
ends_within "$APP" 3 || fail "Exit from the tray menu did not end the program during the countdown"
echo "1 passed, 0 failed"
