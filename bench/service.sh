#!/usr/bin/env bash
# Search latency (p50/p99; goal p99 <= 5 ms) and requests per second of mihuotong-service on loopback, with
# 10,000 products per platform. The catalogue is kept in the build directory, so only the first run fills it.
# Usage: bench/service.sh [build-dir] [products-per-platform]   (default: build-bench-service, Release; 10000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench-service}
per_platform=${2:-10000}
# A tree of its own, optimised when first configured; benchmarks are built only when asked for.
first=()
[ -f "$build/CMakeCache.txt" ] || first=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
cmake -S "$root" -B "$build" "${first[@]}" -DMIHUOTONG_BENCH=ON >/dev/null
cmake --build "$build" --target mihuotong-service service_bench -j2 >/dev/null

log=$(mktemp)
"$build/service/mihuotong-service" --listen 127.0.0.1:0 --db "$build/bench-catalogue-$per_platform.sqlite" \
  --products-per-platform "$per_platform" 2>"$log" &
pid=$!
trap 'kill -TERM $pid 2>/dev/null; wait $pid 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 1200); do
  grep -q '^listening on ' "$log" && break
  kill -0 $pid 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done
grep -q '^listening on ' "$log" || { echo "service did not start" >&2; cat "$log" >&2; exit 1; }
cat "$log"
port=$(sed -n 's/^listening on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
"$build/bench/service_bench" --port "$port" --latency-requests 5000 --connections 4 --seconds 5
if curl -s "http://127.0.0.1:$port/stats" 2>/dev/null | head -c 400; then echo; fi
