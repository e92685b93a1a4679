# Shared by the X11 tests: a private home and folders, a tray host, and
# helpers to wait for windows. Needs DISPLAY (the test script's Xvfb).
set -euo pipefail
KAPSEL=$(realpath "$1")
HELPER=${2:+$(realpath "$2")}
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run through scripts/test"; exit 1; }
WORK=$(mktemp -d /tmp/kapsel-x11-XXXXXX)
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$WORK/cwd"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
source "$(dirname "${BASH_SOURCE[0]}")/../shared.sh"

fail() { echo "FAIL: $*"; exit 1; }

start_tray() {
  trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
  PIDS+=($!)
  sleep 0.5
}

# wait_window NAME [SECONDS]: prints the id of a visible window named NAME.
wait_window() {
  local name=$1 secs=${2:-15} id=""
  for _ in $(seq 1 $((secs * 10))); do
    id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

visible_count() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l; }

# start_kapsel: runs the program from the work folder and waits until its
# tray icon can take clicks. Sets APP.
start_kapsel() {
  (cd "$WORK/cwd" && exec "$KAPSEL" >>"$WORK/kapsel.log" 2>&1) &
  APP=$!
  PIDS+=($APP)
  for _ in $(seq 1 100); do
    xdotool search --pid "$APP" >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 1
}

# keeper_pids: the processes of the program started from the work folder
# that keep its clipboard after it ended (only this test's: same folder).
keeper_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ "${p#/proc/}" != "${APP:-}" ] || continue
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$KAPSEL" ] && [ "$(readlink "$p/cwd" 2>/dev/null)" = "$WORK/cwd" ] &&
      echo "${p#/proc/}"
  done
  return 0
}

# stop_kapsel: ends the program and a clipboard keeper it left.
stop_kapsel() {
  kill "$APP" 2>/dev/null || true
  wait "$APP" 2>/dev/null || true
  local k
  for k in $(keeper_pids); do
    kill "$k" 2>/dev/null || true
    ends_within "$k" 5 || true
  done
  sleep 0.3
}

# wait_popup [SECONDS]: true once a menu of Kapsel's is shown (up to 5 s),
# then a moment for it to take the keyboard. A fixed wait is too short on a
# loaded machine.
wait_popup() {
  for _ in $(seq 1 $((${1:-5} * 20))); do
    for w in $(xdotool search --onlyvisible --classname kapsel 2>/dev/null); do
      # A menu is an override-redirect window (its type hint varies with
      # the way it was opened and with the window manager).
      if xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes'; then
        sleep 0.2
        return 0
      fi
    done
    sleep 0.05
  done
  return 1
}

# tray_menu N: right click on the tray icon and choose the N-th item.
tray_menu() {
  xdotool mousemove $((1280 - 12)) 12 click 3
  wait_popup || fail "no tray menu"
  for _ in $(seq 1 "$1"); do xdotool key Down; done
  xdotool key Return
}

# drag X1 Y1 X2 Y2: a left-button drag in four steps, in device pixels.
drag() {
  xdotool mousemove "$1" "$2" mousedown 1
  for s in 1 2 3 4; do
    xdotool mousemove $(($1 + ($3 - $1) * s / 4)) $(($2 + ($4 - $2) * s / 4))
    sleep 0.05
  done
  xdotool mouseup 1
}

# ends_within PID SECONDS: true when the process is gone in time.
ends_within() {
  for _ in $(seq 1 $(($2 * 20))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  return 1
}

main_title() {
  local id; id=$(xdotool search --onlyvisible --name "^$MAIN_TITLE" 2>/dev/null | head -n 1 || true)
  [ -n "$id" ] && xdotool getwindowname "$id"
  return 0
}

MAIN_TITLE='カプセル  V１．４０'
