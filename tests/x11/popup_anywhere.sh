#!/usr/bin/env bash
# The popup anywhere with real clicks: the configured combination opens the
# capture menu at the pointer and the window under it receives nothing;
# every other combination reaches the window. Title bars are taken too; a
# second instance leaves the hook alone; the dialog releases it at once.
source "$(dirname "$0")/common.sh"
start_tray
: > "$WORK/events"
"$HELPER" recorder 400 300 300 200 "$WORK/events" >/dev/null 2>&1 &
PIDS+=($!)
wait_window kapsel-recorder >/dev/null || fail "no recorder window"

menu_at_pointer() { # waits up to 3 s for a window of the program under the pointer
  local WINDOW X Y SCREEN
  for _ in $(seq 1 30); do
    eval "$(xdotool getmouselocation --shell)"
    xprop -id "$WINDOW" WM_CLASS 2>/dev/null | grep -qi kapsel && return 0
    sleep 0.1
  done
  return 1
}

no_menu_at_pointer() {
  local WINDOW X Y SCREEN
  eval "$(xdotool getmouselocation --shell)"
  ! xprop -id "$WINDOW" WM_CLASS 2>/dev/null | grep -qi kapsel
}

# click MODS [X Y]: a right click with the modifier keys held (MODS "" for none).
click() {
  xdotool mousemove "${2:-500}" "${3:-350}"
  if [ -n "$1" ]; then xdotool keydown "$1"; fi
  xdotool click 3
  if [ -n "$1" ]; then xdotool keyup "$1"; fi
}

# hook_holds MASK: the program holds the right button on the root with
# those modifiers (4 Ctrl, 1 Shift, 5 both).
hook_holds() { "$HELPER" held "$1"; }
hook_free() { ! "$HELPER" held "$1"; }
declare -A MASKS=([1]=4 [2]=1 [3]=5)

expect_taken() { # MODS
  : > "$WORK/events"
  click "$1"
  menu_at_pointer || fail "type $TYPE: '$1' right click opened no menu at the pointer"
  xdotool key Escape
  wait_for 5 popup_gone || fail "type $TYPE: the menu did not close"
  [ ! -s "$WORK/events" ] || fail "type $TYPE: the window under the pointer saw '$1' right click: $(cat "$WORK/events")"
}

events_reached() { [ "$(cat "$WORK/events")" = "$(printf 'press 3\nrelease 3')" ]; }
expect_passed() { # MODS
  : > "$WORK/events"
  click "$1"
  wait_for 5 events_reached || fail "type $TYPE: '$1' right click did not reach the window: $(cat "$WORK/events")"
  no_menu_at_pointer || fail "type $TYPE: '$1' right click opened the menu"
}

declare -A TAKES=([1]=ctrl [2]=shift [3]=ctrl+shift)
for TYPE in 1 2 3; do
  POPUP=1 TYPE=$TYPE TRAY=1 write_ini
  start_kapsel
  wait_for 5 hook_holds "${MASKS[$TYPE]}" || fail "type $TYPE: the hook holds no clicks"
  expect_taken "${TAKES[$TYPE]}"
  # Alt, Super or AltGr held as well: the match looks at Ctrl and Shift only.
  expect_taken "${TAKES[$TYPE]}+alt"
  [ "$TYPE" = 1 ] && expect_taken "ctrl+super" && expect_taken "ctrl+ISO_Level3_Shift"
  for other in "" ctrl shift ctrl+shift; do
    [ "$other" = "${TAKES[$TYPE]}" ] || expect_passed "$other"
  done
  stop_kapsel
done

TYPE=0; POPUP=1 TRAY=1 write_ini
start_kapsel
for m in "" ctrl shift ctrl+shift; do expect_passed "$m"; done
stop_kapsel

# A window's title bar is taken like its inside; a second instance that ends
# at once leaves the hook of the first alone.
TYPE=1; POPUP=1 TYPE=1 TRAY=1 write_ini
start_kapsel
wait_for 5 hook_holds 4 || fail "the hook holds no clicks"
(cd "$WORK/cwd" && timeout 20 "$KAPSEL" >/dev/null 2>&1) || fail "second instance did not end"
click ctrl 450 190
menu_at_pointer || fail "ctrl right click on the title bar opened no menu"
xdotool key Escape
wait_for 5 popup_gone || fail "the menu did not close"
expect_taken ctrl

# Turning the option off in the dialog releases the clicks at once.
tray_menu_dialog() {
  click_tray
  wait_popup || fail "no tray menu"
  xdotool key Down Down Down Down Down Right Down Return
}
tray_menu_dialog
DLG=$(wait_window 'どこでもポップアップ設定' 5) || fail "popup-anywhere dialog not shown"
xdotool windowactivate --sync "$DLG" key space Return
popup_off() { grep -q $'^0\r$' <(sed -n 12p "$WORK/cwd/kapsel.ini"); }
wait_for 5 popup_off || fail "PopupAnywhere not written as 0"
wait_for 5 hook_free 4 || fail "the dialog did not release the clicks"
expect_passed ctrl
stop_kapsel

# A posted WM_RBUTTONUP with flags 8 while Shift is configured shows the menu
# and leaves the main window shown.
POPUP=1 TYPE=2 TRAY=0 write_ini
start_kapsel
MAIN=$(wait_window "$MAIN_TITLE") || fail "main window not shown"
xdotool mousemove 700 600
"$HELPER" post "$MAIN" 0x205 8
menu_at_pointer || fail "posted message opened no menu"
xdotool key Escape
wait_for 5 popup_gone || fail "the menu did not close"
[ "$(visible_count "$MAIN_TITLE")" = 1 ] || fail "the main window was hidden"
"$HELPER" post "$MAIN" 0x205 4
menu_at_pointer || fail "posted message with the configured flags opened no menu"
xdotool key Escape
main_hidden() { [ "$(visible_count "$MAIN_TITLE")" = 0 ]; }
wait_for 5 main_hidden || fail "the main window stayed with the configured flags"
echo "1 passed, 0 failed"
