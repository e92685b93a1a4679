#!/usr/bin/env bash
# Ending with the session: SIGTERM with two image windows open ends the
# program within a second as Exit does (snapshots removed, placement saved);
# snapshots left by a process that died go at the next start, those of a
# running process stay; SIGINT and SIGHUP end it the same way.
source "$(dirname "$0")/common.sh"
KPSTMP=$XDG_CACHE_HOME/kapsel/KPSTMP
CONF="$XDG_CONFIG_HOME/hanalab/カプセル.conf"
convert -size 64x48 gradient:red-blue -type truecolor "BMP3:$WORK/pic.bmp" || fail "no fixture"

own_snapshots() { ls "$KPSTMP" 2>/dev/null | grep -c "_$1_" || true; }

for sig in TERM INT HUP; do
  TRAY=0 write_ini
  rm -f "$CONF"
  (cd "$WORK/cwd" && exec "$KAPSEL" "$WORK/pic.bmp" >>"$WORK/kapsel.log" 2>&1) &
  APP=$!
  PIDS+=($APP)
  MAIN=$(wait_window "$MAIN_TITLE - pic.bmp") || fail "main window with the image not shown"
  xdotool windowactivate --sync "$MAIN" key ctrl+n
  for _ in $(seq 1 50); do [ "$(own_snapshots $APP)" -ge 2 ] && break; sleep 0.1; done
  [ "$(own_snapshots $APP)" -ge 2 ] || fail "two image windows did not record their snapshots"
  kill -s "$sig" "$APP"
  ends_within "$APP" 1 || fail "SIG$sig did not end the program within a second"
  wait "$APP" 2>/dev/null || true
  [ "$(own_snapshots $APP)" = 0 ] || fail "SIG$sig left snapshots: $(ls "$KPSTMP")"
  grep -q '^WindowPos=' "$CONF" || fail "SIG$sig did not save the placement"
done

# A dialog open (the about box) does not stop the ending.
TRAY=0 write_ini
(cd "$WORK/cwd" && exec "$KAPSEL" >>"$WORK/kapsel.log" 2>&1) &
APP=$!
PIDS+=($APP)
MAIN=$(wait_window "$MAIN_TITLE") || fail "main window not shown"
xdotool windowactivate --sync "$MAIN" key alt+h
wait_popup || fail "no help menu"
xdotool key a
wait_window 'ﾊﾞｰｼﾞｮﾝ情報.*' 5 >/dev/null || fail "the about box did not open"
kill -TERM "$APP"
ends_within "$APP" 2 || fail "SIGTERM with a dialog open did not end the program"

# A message shown at start-up (a file that does not open) does not stop the
# ending either, whichever signal.
printf 'not a picture' > "$WORK/bad.bmp"
for sig in TERM HUP INT; do
  TRAY=0 write_ini
  (cd "$WORK/cwd" && exec "$KAPSEL" "$WORK/bad.bmp" >>"$WORK/kapsel.log" 2>&1) &
  APP=$!
  PIDS+=($APP)
  wait_window "$MAIN_TITLE" >/dev/null || fail "main window not shown"
  for _ in $(seq 1 100); do
    [ "$(xdotool search --onlyvisible --pid "$APP" 2>/dev/null | wc -l)" -ge 2 ] && break
    sleep 0.05
  done
  [ "$(xdotool search --onlyvisible --pid "$APP" 2>/dev/null | wc -l)" -ge 2 ] || fail "no message at start-up"
  kill -s "$sig" "$APP"
  ends_within "$APP" 1 || fail "SIG$sig with the start-up message shown did not end the program within a second"
done

# Left-overs: a dead process's snapshot and temporary file go at start-up,
# a running process's stay.
sleep 300 &
LIVE=$!
PIDS+=($LIVE)
DEAD=$(sh -c 'echo $$')
mkdir -p "$KPSTMP"
: > "$KPSTMP/KPS_D261212T101010_${DEAD}_0.DIB"
: > "$KPSTMP/KPS_D261212T101010_${LIVE}_0.DIB"
export TEMP=$WORK/tmp
mkdir -p "$TEMP"
: > "$TEMP/kapsel-${DEAD}-abc.bmp"
: > "$TEMP/kapsel-${LIVE}-abc.bmp"
: > "$TEMP/photo.bmp"
TRAY=0 write_ini
start_kapsel
[ -e "$KPSTMP/KPS_D261212T101010_${DEAD}_0.DIB" ] && fail "a dead process's snapshot was kept"
[ -e "$KPSTMP/KPS_D261212T101010_${LIVE}_0.DIB" ] || fail "a running process's snapshot was removed"
[ -e "$TEMP/kapsel-${DEAD}-abc.bmp" ] && fail "a dead process's temporary file was kept"
[ -e "$TEMP/kapsel-${LIVE}-abc.bmp" ] || fail "a running process's temporary file was removed"
[ -e "$TEMP/photo.bmp" ] || fail "a file of the user's was removed"
kill -TERM "$APP"
ends_within "$APP" 1 || fail "SIGTERM did not end the program"
echo "1 passed, 0 failed"
