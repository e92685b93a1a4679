#!/usr/bin/env bash
# Start-up time (process start to its main window shown, as the X server
# reports it to bench_startup_probe) and resident memory 5 s after start, for
# Kapsel, a bare Qt 6 window, plain Qt widgets holding Kapsel's menus, tool
# bars, status bar and tray icon with nothing behind them, and two peer
# tools, each started as a whole process on a private Xvfb with openbox and a
# tray. The commands take turns run by run, so that a busier moment of the
# machine falls on all of them.
#   bench/startup.sh              (after scripts/build.sh; installs the peers)
#   RUNS=15 bench/startup.sh      (runs of each; default 11)
#   OTHER=/path/to/kapsel bench/startup.sh   (a second build beside this one)
#   PEERS=0 bench/startup.sh      (Kapsel and the Qt references only)
set -euo pipefail
cd "$(dirname "$0")/.."
# A session bus, as desktops have: without one every Qt program here would
# try to start one of its own.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- bash "$PWD/bench/startup.sh" "$@"
fi
RUNS=${RUNS:-11}
MEM_RUNS=${MEM_RUNS:-3}
PEERS=${PEERS:-1}
PROBE=$PWD/build/bench/bench_startup_probe
if [ "$PEERS" = 1 ] && { ! command -v ksnip >/dev/null || ! command -v flameshot >/dev/null; }; then
  apt-get install -y --no-install-recommends ksnip flameshot >/dev/null || true
fi
WORK=$(mktemp -d /tmp/kapsel-bench-XXXXXX)
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_RUNTIME_DIR=$WORK/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
export DISPLAY=:93
Xvfb $DISPLAY -screen 0 1280x1024x24 -noreset -dpi 96 -nolisten tcp >/dev/null 2>&1 & XV=$!
trap 'kill $XV 2>/dev/null; rm -rf "$WORK"' EXIT
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
openbox >/dev/null 2>&1 & OB=$!
trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 & TR=$!
trap 'kill $TR $OB $XV 2>/dev/null; rm -rf "$WORK"' EXIT
sleep 1
printf '500\r\n1\r\n1\r\n0\r\n/tmp/k.bmp\r\n0\r\nxdg-open %%BMP\r\nt\r\nxdg-open\r\n/tmp/k.bmp\r\n0\r\n0\r\n0\r\n1\r\n' > "$WORK/kapsel.ini"

# descendants PID: the process's children, their children and so on.
descendants() {
  local c
  for c in $(pgrep -P "$1" 2>/dev/null || true); do
    echo "$c"
    descendants "$c"
  done
}
# end_started PID: ends exactly what this run started: the process, every
# process below it, and its own session's group (the probe starts it as a
# session leader).
end_started() {
  local all; all="$1 $(descendants "$1")"
  kill -- -"$1" 2>/dev/null || true
  kill $all 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.02; done
}
tree_rss_kb() { # resident memory of a process and its descendants
  local total=0 p
  for p in $1 $(descendants "$1"); do
    total=$(( total + $(awk '/^VmRSS/ {print $2}' /proc/$p/status 2>/dev/null || echo 0) ))
  done
  echo $total
}
median() { sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "-"}'; }

NAMES=("kapsel" "bare Qt 6 window" "same widgets, bare")
CMDS=("$PWD/build/kapsel" "$PWD/build/bench/bench_bare_window" "$PWD/build/bench/bench_bare_widgets")
if [ -n "${OTHER:-}" ]; then NAMES+=("kapsel (OTHER)"); CMDS+=("$OTHER"); fi
if [ "$PEERS" = 1 ]; then
  command -v ksnip >/dev/null && { NAMES+=("ksnip"); CMDS+=("ksnip"); }
  command -v flameshot >/dev/null && { NAMES+=("flameshot launcher"); CMDS+=("flameshot launcher"); }
fi

declare -A TIMES MEMS
for run in $(seq 1 "$RUNS"); do
  for i in "${!CMDS[@]}"; do
    # shellcheck disable=SC2086
    out=$(cd "$WORK" && "$PROBE" -- ${CMDS[$i]}) || true
    pid=${out%% *}
    TIMES[$i]+="${out#* } "
    if [ "$run" -le "$MEM_RUNS" ]; then
      sleep 5
      MEMS[$i]+="$(tree_rss_kb "$pid") "
    else
      sleep 0.3
    fi
    end_started "$pid"
    sleep 0.3
  done
done
for i in "${!CMDS[@]}"; do
  t=$(printf '%s\n' ${TIMES[$i]} | grep -v timeout | median)
  m=$(printf '%s\n' ${MEMS[$i]} | median)
  printf '%-22s start to window %6s ms (median of %s; all: %s)   RSS after 5 s %6.1f MB (median of %s)\n' \
    "${NAMES[$i]}" "$t" "$RUNS" "$(printf '%s\n' ${TIMES[$i]} | sort -n | tr '\n' ' ')" "$(echo "$m/1024" | bc -l)" "$MEM_RUNS"
done
