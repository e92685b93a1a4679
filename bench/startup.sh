#!/usr/bin/env bash
# Start-up time (process start to a window mapped) and resident memory 5 s
# after start, for Kapsel, a bare Qt 6 window and two peer tools, each run
# RUNS times as whole processes on a private Xvfb with openbox and a tray.
#   bench/startup.sh            (after scripts/build.sh; installs the peers)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-5}
if ! command -v ksnip >/dev/null || ! command -v flameshot >/dev/null; then
  apt-get install -y --no-install-recommends ksnip flameshot >/dev/null || true
fi
WORK=$(mktemp -d /tmp/kapsel-bench-XXXXXX)
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_RUNTIME_DIR=$WORK/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
export DISPLAY=:93
Xvfb $DISPLAY -screen 0 1280x1024x24 -noreset -dpi 96 -nolisten tcp >/dev/null 2>&1 & XV=$!
sleep 1
openbox >/dev/null 2>&1 & OB=$!
trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 & TR=$!
sleep 1
trap 'kill $TR $OB $XV 2>/dev/null; rm -rf "$WORK"' EXIT
printf '500\r\n1\r\n1\r\n0\r\n/tmp/k.bmp\r\n0\r\nxdg-open %%BMP\r\nt\r\nxdg-open\r\n/tmp/k.bmp\r\n0\r\n0\r\n0\r\n1\r\n' > "$WORK/kapsel.ini"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
tree_rss_kb() { # resident memory of a process and its children
  local total=0 p
  for p in $1 $(pgrep -P "$1" 2>/dev/null || true); do
    total=$(( total + $(awk '/^VmRSS/ {print $2}' /proc/$p/status 2>/dev/null || echo 0) ))
  done
  echo $total
}

# descendants PID: the process's children, their children and so on.
descendants() {
  local c
  for c in $(pgrep -P "$1" 2>/dev/null || true); do
    echo "$c"
    descendants "$c"
  done
}
# end_started PID: ends exactly what this run started: the process, every
# process below it, and its own process group (it runs as a group leader).
end_started() {
  local all; all="$1 $(descendants "$1")"
  kill -- -"$1" 2>/dev/null || true
  kill $all 2>/dev/null || true
}

measure() { # name command...
  local name=$1; shift
  local times=() mems=()
  for _ in $(seq 1 "$RUNS"); do
    (cd "$WORK" && exec setsid "$@" >/dev/null 2>&1) &
    local pid=$! t0; t0=$(now_ms)
    local t1=""
    for _ in $(seq 1 1000); do
      if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then t1=$(now_ms); break; fi
      sleep 0.005
    done
    sleep 5
    mems+=("$(tree_rss_kb "$pid")")
    times+=("$(( ${t1:-$t0} - t0 ))")
    end_started "$pid"; wait "$pid" 2>/dev/null || true
    sleep 0.5
  done
  local st; st=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  local sm; sm=$(printf '%s\n' "${mems[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  printf '%-22s start to window %5s ms   RSS after 5 s %6.1f MB   (median of %s)\n' "$name" "$st" "$(echo "$sm/1024" | bc -l)" "$RUNS"
}

measure "kapsel" "$PWD/build/kapsel"
measure "bare Qt 6 window" "$PWD/build/bench/bench_bare_window"
command -v ksnip >/dev/null && measure "ksnip" ksnip
command -v flameshot >/dev/null && measure "flameshot gui" flameshot gui
