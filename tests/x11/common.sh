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

# wait_for SECONDS COMMAND...: until COMMAND succeeds, polled every 50 ms.
wait_for() {
  local secs=$1; shift
  for _ in $(seq 1 $((secs * 20))); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# start_tray: a tray host (trayer), once it owns the tray selection. Sets
# TRAY_HOST; stop_tray ends it.
start_tray() {
  trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
  TRAY_HOST=$!
  PIDS+=($TRAY_HOST)
  wait_for 10 "$HELPER" owner _NET_SYSTEM_TRAY_S0 || fail "the tray host did not start"
}
stop_tray() {
  kill "$TRAY_HOST" 2>/dev/null || true
  wait_for 5 bash -c '! "$0" owner _NET_SYSTEM_TRAY_S0' "$HELPER" || fail "the tray host did not end"
  TRAY_HOST=""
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

# search_windows ARGS...: the ids xdotool search ARGS prints, searched
# again when a window went away in the middle of the search (xdotool then
# stops with an X error); nothing found is an empty answer, not a failure.
search_windows() {
  local out err
  for _ in $(seq 1 20); do
    err=$(xdotool search "$@" 2>&1 >"$WORK/search.out") || true
    out=$(cat "$WORK/search.out")
    if ! grep -q 'X Error' <<<"$err"; then
      [ -z "$out" ] || echo "$out"
      return 0
    fi
    sleep 0.05
  done
  return 1
}

visible_count() { search_windows --onlyvisible --name "^$1\$" | wc -l; }

# tray_icon_window: prints the id of the program's tray icon embedded in the
# tray host (an override-redirect window of APP's whose parent is not the
# root).
tray_icon_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$APP" 2>/dev/null); do
    xwininfo -children -id "$w" 2>/dev/null | grep -q 'Parent window id: .*(the root window)' && continue
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' && { echo "$w"; return 0; }
  done
  return 1
}

# window_geometry ID: "x y width height" of a window, x and y on the root.
window_geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}

# tray_icon_placed: the icon is embedded, has its size and sits inside the
# screen (the host may map it before it moves and sizes it); sets TRAY_X,
# TRAY_Y to its middle in root coordinates.
tray_icon_placed() {
  local w x y wd ht
  w=$(tray_icon_window) || return 1
  read -r x y wd ht < <(window_geometry "$w")
  [ -n "$ht" ] && [ "$wd" -gt 4 ] && [ "$ht" -gt 4 ] && [ "$x" -ge 0 ] && [ "$y" -ge 0 ] || return 1
  TRAY_X=$((x + wd / 2))
  TRAY_Y=$((y + ht / 2))
}

# click_tray: a right click on the middle of the program's tray icon, where
# the host has put it.
click_tray() {
  wait_for 10 tray_icon_placed || fail "no tray icon"
  xdotool mousemove "$TRAY_X" "$TRAY_Y" click 3
}

# tray_icon_shown: the program's tray icon is embedded in the tray host.
tray_icon_shown() { tray_icon_window >/dev/null; }

# started: what shows once the program is up: its tray icon where a tray
# host runs, else a window of its own.
started() {
  if [ -n "${TRAY_HOST:-}" ]; then
    tray_icon_shown
  else
    [ -n "$(xdotool search --onlyvisible --pid "$APP" 2>/dev/null)" ]
  fi
}

# start_kapsel: runs the program from the work folder and waits until it is
# up (its tray icon can take clicks). Sets APP.
start_kapsel() {
  (cd "$WORK/cwd" && exec "$KAPSEL" >>"$WORK/kapsel.log" 2>&1) &
  APP=$!
  PIDS+=($APP)
  wait_for 20 started || fail "the program did not come up"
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
}

# popup_shown: a menu of the program's is up and holds the keyboard (a menu
# is an override-redirect window whose parent is the root; its type hint
# varies with the way it was opened and with the window manager).
menu_mapped() {
  local w
  for w in $(xdotool search --onlyvisible --classname kapsel 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
    xwininfo -children -id "$w" 2>/dev/null | grep -q 'Parent window id: .*(the root window)' && return 0
  done
  return 1
}
popup_shown() { menu_mapped && "$HELPER" grabbed; }
# popup_gone: no menu of the program's is shown.
popup_gone() { ! menu_mapped; }

# wait_popup [SECONDS]: true once a menu of the program's is shown and takes
# the keys (up to 15 s: a first menu of the sanitizer build on a loaded
# machine takes seconds).
wait_popup() {
  wait_for "${1:-15}" popup_shown
}

# tray_menu N: right click on the tray icon and choose the N-th item.
tray_menu() {
  click_tray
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

# overlay_shown: a window of the program's covers the whole screen (the
# range overlay; at a fractional scale it may reach a pixel beyond). Any
# process of the program's: a scripted capture's too.
overlay_shown() {
  local w dims
  dims=$(xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
  for w in $(xdotool search --onlyvisible --classname kapsel 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | awk -v dims="$dims" '
      /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2}
      END {split(dims, d, " "); exit !(x <= 0 && y <= 0 && x + w >= d[1] && y + h >= d[2])}' && return 0
  done
  return 1
}
# wait_overlay: until the range overlay is up (the countdown and the wait
# before the grab come first).
wait_overlay() {
  wait_for "${1:-15}" overlay_shown
}
# overlay_gone: the overlay was ended (no window covers the screen).
overlay_gone() { ! overlay_shown; }

# title_is TITLE: the main window shows TITLE ("" when it is hidden).
title_is() { [ "$(main_title)" = "$1" ]; }

main_title() {
  local id; id=$(xdotool search --onlyvisible --name "^$MAIN_TITLE" 2>/dev/null | head -n 1 || true)
  [ -n "$id" ] && xdotool getwindowname "$id"
  return 0
}

MAIN_TITLE='カプセル  V１．４０'
