#!/usr/bin/env bash
# Runs bench_grab on Xvfb screens of 1920 x 1080 and 3840 x 2160.
set -euo pipefail
cd "$(dirname "$0")/.."
for size in 1920x1080 3840x2160; do
  Xvfb :92 -screen 0 ${size}x24 -noreset -nolisten tcp >/dev/null 2>&1 & XV=$!
  sleep 1
  echo "== root $size"
  DISPLAY=:92 ./build/bench/bench_grab 2>&1 | grep -E '^BM_'
  kill $XV; wait $XV 2>/dev/null || true
done
