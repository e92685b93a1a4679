#!/usr/bin/env bash
# The real program: first start without kapsel.ini says so once and writes
# the file (in the config folder); the close button hides the window into the tray; Exit from the
# tray menu ends the program and saves the placement.
source "$(dirname "$0")/common.sh"
start_tray
cd "$WORK/cwd"
"$KAPSEL" >"$WORK/out.log" 2>&1 &
APP=$!
PIDS+=($APP)

box=$(wait_window 'カプセルV1.40') || fail "no message about the missing settings file"
xdotool windowactivate --sync "$box" key Return
main=$(wait_window "$MAIN_TITLE") || fail "main window not shown"
# Written in the per-user config folder, not in the folder started from.
INI=$XDG_CONFIG_HOME/kapsel/kapsel.ini
[ -f "$INI" ] || fail "kapsel.ini not written in the config folder"
[ ! -e kapsel.ini ] || fail "kapsel.ini written in the start folder"
[ "$(tr -d '\r' < "$INI" | wc -l)" = 14 ] || fail "kapsel.ini does not hold 14 lines"
grep -q $'\r$' "$INI" || fail "kapsel.ini lines do not end in CR LF"

# Close button (Alt+F4 through the window manager): hidden, still running.
xdotool windowactivate --sync "$main" key alt+F4
for _ in $(seq 1 50); do [ "$(visible_count "$MAIN_TITLE")" = 0 ] && break; sleep 0.1; done
[ "$(visible_count "$MAIN_TITLE")" = 0 ] || fail "close did not hide the window"

# Exit from the tray menu: right click on the tray icon, last item.
# The tray menu opens after the close was handled: the program went on. (On
# a slow build the focus change of the close can reach the program just
# after the menu opened, and the toolkit closes a popup when another window
# becomes active: a second click then opens it, as it would for a user.)
click_tray
wait_popup 5 || { click_tray; wait_popup; } || fail "no tray menu (did close end the program?)"
kill -0 "$APP" 2>/dev/null || fail "close ended the program"
xdotool key Up Return
for _ in $(seq 1 50); do kill -0 "$APP" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP" 2>/dev/null && fail "Exit did not end the program"
grep -q '^WindowPos=0:1:' "$XDG_CONFIG_HOME/hanalab/カプセル.conf" || fail "placement not saved"
echo "1 passed, 0 failed"
