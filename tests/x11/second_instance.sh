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
sleep 0.5
kill -0 "$FIRST" 2>/dev/null || fail "first instance ended"
[ "$(visible_count "$MAIN_TITLE")" = 1 ] || fail "expected exactly one main window"
[ "$(visible_count 'カプセルV1.40')" = 0 ] || fail "the second instance showed a message"
echo "1 passed, 0 failed"
