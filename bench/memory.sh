#!/usr/bin/env bash
# Resident memory of an open image window at 4K, 10000 x 10000 and
# 1920 x 50000: each size RUNS times, each run a process of its own (freed
# heap memory of one case would hide the next one's cost).
#   bench/memory.sh            (after scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-3}
BIN=${BIN:-build/bench/bench_memory}
export QT_QPA_PLATFORM=offscreen
WORK=$(mktemp -d /tmp/kapsel-bench-memory-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK XDG_RUNTIME_DIR=$WORK
printf '%-12s %4s %9s %8s %8s %9s %9s %8s %9s %8s\n' size run pixel_MiB open_x peak_x zoom50_MiB float_MiB float_x commit_MiB commit_x
for size in 3840/2160 10000/10000 1920/50000; do
  for run in $(seq "$RUNS"); do
    "$BIN" --benchmark_filter="BM_OpenWindow/$size/" --benchmark_format=json 2>/dev/null |
      python3 -c '
import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
px = b["pixel_MiB"]
print("%-12s %4s %9.1f %8.2f %8.2f %9.1f %9.1f %8.2f %9.1f %8.2f" % (sys.argv[1], sys.argv[2], px, b["open_x"],
      b["open_peak_x"], b["zoom50_MiB"], b["float_MiB"], b["float_MiB"] / px, b["commit_MiB"], b["commit_x"]))
' "${size/\//x}" "$run"
  done
done
