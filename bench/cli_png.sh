#!/usr/bin/env bash
# A whole desktop to a PNG file from the command line, whole processes timed
# from start to end, beside scrot, maim and flameshot's `full -p`, on private
# Xvfb screens of 1920 x 1080 and 3840 x 2160 showing a photo-like desktop
# (a plasma fractal) or a typical one (the desktop capture of bench/fixtures
# tiled). The commands take turns run by run; the median of RUNS runs and the
# file sizes are printed, and each time as a ratio to scrot's.
# EXT=bmp writes BMP files instead (flameshot, which writes PNG only, left out).
#   bench/cli_png.sh             (after scripts/build.sh; installs the peers)
#   RUNS=7 SIZES=1920x1080 DESKTOPS=photo bench/cli_png.sh
#   EXT=bmp SIZES=1920x1080 DESKTOPS=typical bench/cli_png.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
RUNS=${RUNS:-5}
SIZES=${SIZES:-"1920x1080 3840x2160"}
DESKTOPS=${DESKTOPS:-"photo typical"}
EXT=${EXT:-png}
KAPSEL=$ROOT/build/kapsel
[ -x "$KAPSEL" ] || { echo "build first: scripts/build.sh"; exit 1; }
missing=()
for p in scrot maim flameshot dbus-x11; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi

WORK=$(mktemp -d /tmp/kapsel-clipng-XXXXXX)
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache XDG_RUNTIME_DIR=$WORK/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$WORK/out"
chmod 700 "$XDG_RUNTIME_DIR"
PIDS=()
trap 'kill "${PIDS[@]}" 2>/dev/null; rm -rf "$WORK"' EXIT
# A display number nobody uses.
D=""
for n in $(seq 80 99); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { D=$n; break; }
done
export DISPLAY=:$D
# A session bus for flameshot.
eval "$(dbus-launch --sh-syntax)"
PIDS+=("$DBUS_SESSION_BUS_PID")

now_ns() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

run_one() { # name: one run, prints milliseconds; the file goes to $WORK/out/NAME.$EXT
  local name=$1 out=$WORK/out/$1.$EXT t0 t1
  rm -f "$out" "$WORK"/out/flameshot/*.png
  mkdir -p "$WORK/out/flameshot"
  t0=$(now_ns)
  case $name in
  kapsel) (cd "$WORK" && "$KAPSEL" --capture desktop --delay 0 --output "$out" >/dev/null) ;;
  scrot) scrot -o "$out" ;;
  maim) maim "$out" ;;
  flameshot) flameshot full -p "$WORK/out/flameshot" >/dev/null 2>&1 ;;
  esac
  t1=$(now_ns)
  if [ "$name" = flameshot ]; then
    # flameshot returns once its daemon has the request: wait for the file.
    local f=""
    for _ in $(seq 1 200); do
      f=$(ls "$WORK"/out/flameshot/*.png 2>/dev/null | head -n 1 || true)
      [ -n "$f" ] && [ "$(stat -c %s "$f")" -gt 0 ] && sleep 0.05 && break
      sleep 0.02
    done
    t1=$(now_ns)
    [ -n "$f" ] && mv "$f" "$out"
  fi
  echo $(((t1 - t0) / 1000000))
}

printf '%-10s %-8s %-10s %9s %12s %8s\n' size desktop tool "ms (med)" bytes "x scrot"
for size in $SIZES; do
  w=${size%x*} h=${size#*x}
  for desktop in $DESKTOPS; do
    Xvfb "$DISPLAY" -screen 0 "${size}x24" -noreset -nolisten tcp >/dev/null 2>&1 &
    XV=$!
    PIDS+=("$XV")
    for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
    # The desktop: a borderless window over the whole screen (no window
    # manager) showing the picture.
    if [ "$desktop" = photo ]; then
      convert -size "$size" -seed 7 plasma:fractal -type truecolor "PNG24:$WORK/bg.png"
    else
      convert -size "$size" tile:"$ROOT/bench/fixtures/desktop.png" -type truecolor "PNG24:$WORK/bg.png"
    fi
    display -geometry "+0+0" -borderwidth 0 -title bg "$WORK/bg.png" &
    VIEW=$!
    PIDS+=("$VIEW")
    for _ in $(seq 1 100); do xdotool search --onlyvisible --name '^bg$' >/dev/null 2>&1 && break; sleep 0.05; done
    sleep 0.5
    tools=(kapsel scrot maim)
    [ "$size" = 3840x2160 ] && [ "$EXT" = png ] && tools+=(flameshot)
    declare -A times=()
    for _ in $(seq 1 "$RUNS"); do
      for t in "${tools[@]}"; do times[$t]+="$(run_one "$t") "; done
    done
    scrot_ms=$(tr ' ' '\n' <<<"${times[scrot]}" | grep . | median)
    for t in "${tools[@]}"; do
      ms=$(tr ' ' '\n' <<<"${times[$t]}" | grep . | median)
      bytes=$(stat -c %s "$WORK/out/$t.$EXT" 2>/dev/null || echo 0)
      printf '%-10s %-8s %-10s %9s %12s %8s\n' "$size" "$desktop" "$t" "$ms" "$bytes" \
        "$(awk -v a="$ms" -v b="$scrot_ms" 'BEGIN { printf "%.2f", a / b }')"
    done
    unset times
    kill "$VIEW" "$XV" 2>/dev/null || true
    wait "$VIEW" "$XV" 2>/dev/null || true
  done
done
