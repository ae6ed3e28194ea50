#!/bin/bash
# The client's own CPU cost per request (median of repeated runs).
#   bench/client.sh [more Google Benchmark options]
# Builds an optimised tree in BENCH_BUILD_DIR (default build-bench-client) and runs bench/client_cost.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench-client}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIHUOTONG_BENCH=ON >/dev/null
cmake --build "$build" --target client_cost -j2
exec "$build/bench/client_cost" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.5 "$@"
