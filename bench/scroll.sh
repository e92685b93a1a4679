#!/usr/bin/env bash
# The scrolling capture end to end: a 20,000-row test page in a 1600 x 1000
# area of an Xvfb screen, captured by `kapsel --capture scroll --region`
# (wheel notches through XTest), three runs. Beside each: what scrolling
# cost the page itself (the time it spent taking the notches and drawing
# the frames) and the capture process's peak resident memory against the
# picture's size. Needs a build with the tests (build/tests/kapsel_scroll_page).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
PAGE=$BUILD/tests/kapsel_scroll_page
WORK=$(mktemp -d /tmp/kapsel-bench-scroll-XXXXXX)
export HOME=$WORK XDG_RUNTIME_DIR=$WORK/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
Xvfb :93 -screen 0 1920x1200x24 -noreset -nolisten tcp >/dev/null 2>&1 & XV=$!
trap 'kill $XV $WM 2>/dev/null || true; rm -rf "$WORK"' EXIT
export DISPLAY=:93
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 & WM=$!
sleep 1
for run in 1 2 3; do
  rm -f "$WORK/ready" "$WORK/stats" "$WORK/out.bmp"
  "$PAGE" --rows 20000 --size 1600x1000 --ready "$WORK/ready" --stats "$WORK/stats" >/dev/null 2>&1 & PG=$!
  for _ in $(seq 100); do [ -s "$WORK/ready" ] && break; sleep 0.1; done
  read -r X Y W H <"$WORK/ready"
  sleep 0.5
  before=$(awk '{print $6}' "$WORK/stats")
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$WORK/peak" "./$BUILD/kapsel" --capture scroll --region "$X,$Y,${W}x$H" --delay 0 \
    --output "$WORK/out.bmp" >/dev/null
  end=$(date +%s.%N)
  read -r _ notches _ paints _ busy <"$WORK/stats"
  "$PAGE" --rows 20000 --size 1600x1000 --check "$WORK/out.bmp" >/dev/null
  picture_kb=$((W * 20000 * 4 / 1024))
  echo "run $run: $(echo "$end - $start" | bc -l | cut -c1-6) s for 20000 rows ($notches notches, $paints frames drawn);" \
    "the page's own work $(echo "$busy - $before" | bc -l) ms; peak RSS $(cat "$WORK/peak") KB, picture $picture_kb KB"
  kill $PG; wait $PG 2>/dev/null || true
done
