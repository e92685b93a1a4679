#!/usr/bin/env bash
# The tray icon answers while a dialog is open and during the countdown: its
# menu shows, a capture asked for during the countdown is refused, and Exit
# ends the program.
source "$(dirname "$0")/common.sh"
start_tray
menu_shown() { menu_mapped; }
wait_menu() { wait_popup; }
# tray_click: a right click on the tray icon; true once its menu shows.
tray_click() {
  click_tray
  wait_menu
}

# A modal dialog of the main window (the options dialog).
TRAY=0 write_ini
start_kapsel
MAIN=$(wait_window "$MAIN_TITLE") || fail "main window not shown"
xdotool windowactivate --sync "$MAIN" key alt+o
wait_popup || fail "no options menu"
xdotool key Return
DLG=$(wait_window 'その他（オプション設定）' 5) || fail "options dialog not shown"
menu_shown && fail "a menu was open before the click"
tray_click || fail "the tray menu did not open while the dialog was open"
xdotool key Up Return # 終了
ends_within "$APP" 3 || fail "Exit from the tray menu did not end the program while the dialog was open"

# During a countdown of four seconds.
DELAY=4000 TRAY=0 write_ini
start_kapsel
tray_menu 2 # デスクトップ全体
wait_window 'ｶｳﾝﾄﾀﾞｳﾝ' 3 >/dev/null || fail "countdown not shown"
tray_click || fail "the tray menu did not open during the countdown"
xdotool key Down Return # アクティブウィンドウ: refused while a capture is busy
# The menu opens again after that command was handled.
tray_click || fail "the tray menu did not open again during the countdown"
[ "$(visible_count 'ｶｳﾝﾄﾀﾞｳﾝ')" = 1 ] || fail "a second countdown started"
kill -0 "$APP" 2>/dev/null || fail "the program ended"
xdotool key Up Return # 終了
ends_within "$APP" 3 || fail "Exit from the tray menu did not end the program during the countdown"

# A right click soon after the one that opened the last menu (which the
# toolkit takes for a double click) opens the menu again.
DELAY=1000 TRAY=0 write_ini
start_kapsel
for round in 1 2 3; do
  click_tray
  for _ in $(seq 1 100); do menu_shown && break; sleep 0.02; done
  xdotool key Escape click 3
  wait_menu || fail "a quick second right click on the tray icon opened no menu (round $round)"
  xdotool key Escape
  for _ in $(seq 1 40); do menu_shown || break; sleep 0.05; done
done
stop_kapsel

# Right clicks on the tray icon at moments of a countdown of one second, the
# last 100 ms included: each opens the tray menu (closed again with Esc),
# the program lives on and the capture ends in its image window.
DELAY=1000 TRAY=0 AUTOSAVE=1 AUTOFILE=$WORK/round.bmp CLIP=0 write_ini
start_kapsel
n=0
for at in 0.05 0.5 0.9 0.95 1.0; do
  n=$((n + 1))
  rm -f "$WORK/round.bmp"
  tray_menu 2 # デスクトップ全体
  wait_window 'ｶｳﾝﾄﾀﾞｳﾝ' 3 >/dev/null || fail "countdown $n not shown"
  sleep "$at" # the moment of the countdown to click at
  tray_click || fail "the tray menu did not open $at s into countdown $n"
  xdotool key Escape
  # The capture is taken (its auto-save file written as the image window
  # opens) and ends in its image window. A click that the program took only
  # after the capture (a loaded machine) hid the main window again, as every
  # right click on the icon does; shown, it holds the new image.
  wait_file "$WORK/round.bmp" || fail "capture $n was not taken after a click $at s into its countdown"
  captured() { [ -z "$(main_title)" ] || [ "$(main_title)" = "$MAIN_TITLE - KPS_DOC$n" ]; }
  wait_for 5 captured || fail "capture $n did not end in its window: '$(main_title)'"
  kill -0 "$APP" 2>/dev/null || fail "the program ended after a click $at s into countdown $n"
  wait_for 2 popup_gone || fail "the tray menu did not close"
done
stop_kapsel
echo "1 passed, 0 failed"
