#!/usr/bin/env bash
# Medians of a thumbnail click (loopback fetch + decode + scale of an 800x400 JPEG; target <= 30 ms) and of
# encoding and rendering the QR code of a 100-character link (target <= 5 ms).
# Usage: bench/actions.sh [build-dir]   (default: build-bench-actions, configured as Release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench-actions}
# A tree of its own, optimised when first configured; benchmarks are built only when asked for.
first=()
[ -f "$build/CMakeCache.txt" ] || first=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
cmake -S "$root" -B "$build" "${first[@]}" -DMIHUOTONG_BENCH=ON >/dev/null
cmake --build "$build" --target actions_bench -j2 >/dev/null
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen "$build/bench/actions_bench" \
  --benchmark_repetitions=15 --benchmark_report_aggregates_only=true --benchmark_min_time=0.2
