#!/usr/bin/env bash
# A second start ends at once and silently, leaving the first one running
# with its one window.
source "$(dirname "$0")/common.sh"
write_ini
cd "$WORK/cwd"
"$KAPSEL" >"$WORK/first.log" 2>&1 &
FIRST=$!
PIDS+=($FIRST)
wait_window "$MAIN_TITLE" >/dev/null || fail "first instance shows no window"

start=$(date +%s%N)
timeout 20 "$KAPSEL" >"$WORK/second.log" 2>&1 || fail "second instance failed or hung ($?)"
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
echo "second instance ended after ${elapsed} ms"
kill -0 "$FIRST" 2>/dev/null || fail "first instance ended"
[ "$(visible_count "$MAIN_TITLE")" = 1 ] || fail "expected exactly one main window"
[ "$(visible_count 'カプセルV1.40')" = 0 ] || fail "the second instance showed a message"

# A second start with a file (what "Open with" runs): the file opens in the
# first instance, as with 開く; the second start ends with 0.
convert -size 64x48 gradient:red-blue -type truecolor "BMP3:$WORK/pic one.bmp"
mkdir -p "$WORK/elsewhere"
(cd "$WORK/elsewhere" && timeout 20 "$KAPSEL" "../pic one.bmp" >"$WORK/second.log" 2>&1) ||
  fail "a second start with a file failed ($?): $(cat "$WORK/second.log")"
first_main() { search_windows --onlyvisible --pid "$FIRST" --name "^$MAIN_TITLE" | head -n 1; }
title_of_first() { [ "$(xdotool getwindowname "$(first_main)" 2>/dev/null)" = "$1" ]; }
wait_for 5 title_of_first "$MAIN_TITLE - pic one.bmp" || fail "the first instance did not open the file"
# One that does not open: the first instance says so (the second start does
# not wait for the answer to that box).
printf 'not a picture' > "$WORK/bad.bmp"
timeout 20 "$KAPSEL" "$WORK/bad.bmp" >/dev/null 2>"$WORK/second.err" || fail "the hand-over of a bad file failed"
BOX=$(wait_window 'カプセルV1.40' 5) || fail "the first instance did not say the file did not open"
[ "$(xdotool getwindowpid "$BOX")" = "$FIRST" ] || fail "the message is not the first instance's"
xdotool windowactivate --sync "$BOX" key Return
# Closed (minimised: no tray here), then a second start without arguments:
# the window comes back.
# (The box goes as the search runs: searched again if it went mid-search.)
MAIN=$(first_main)
[ -n "$MAIN" ] || fail "no main window after the box"
xdotool windowactivate --sync "$MAIN" key alt+F4
main_count() { [ "$(search_windows --onlyvisible --pid "$FIRST" --name "^$MAIN_TITLE" | wc -l)" = "$1" ]; }
wait_for 5 main_count 0 || fail "close did not minimise the window"
timeout 20 "$KAPSEL" >/dev/null 2>&1 || fail "a second start without arguments failed"
wait_for 5 main_count 1 || fail "a second start did not bring the window back"

# Another display of the same user (a second X server): its own instance.
OTHER=":$(( ${DISPLAY#:} + 40 ))"
Xvfb "$OTHER" -screen 0 800x600x24 -noreset -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 1 50); do DISPLAY=$OTHER xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$OTHER "$KAPSEL" >"$WORK/other.log" 2>&1 &
SECOND=$!
PIDS+=($SECOND)
for _ in $(seq 1 100); do DISPLAY=$OTHER xdotool search --onlyvisible --name "^$MAIN_TITLE\$" >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$OTHER xdotool search --onlyvisible --name "^$MAIN_TITLE\$" >/dev/null 2>&1 || fail "no instance on the second display"
kill -0 "$FIRST" 2>/dev/null || fail "first instance ended"
kill -0 "$SECOND" 2>/dev/null || fail "the instance on the second display ended"
# A third start on that display ends at once.
DISPLAY=$OTHER timeout 20 "$KAPSEL" >"$WORK/third.log" 2>&1 || fail "third instance failed or hung"
kill -0 "$SECOND" 2>/dev/null || fail "the second display's instance ended"
echo "1 passed, 0 failed"
