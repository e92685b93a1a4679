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
