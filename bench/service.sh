#!/usr/bin/env bash
# Search latency (p50/p99; goal p99 <= 5 ms) and requests per second of mihuotong-service on loopback, with
# 10,000 products per platform. The catalogue is kept in the build directory, so only the first run fills it.
# Usage: bench/service.sh [build-dir] [products-per-platform]   (default: build-bench-service, Release; 10000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench-service}
per_platform=${2:-10000}
# shellcheck source=SCRIPTDIR/build_tree.sh
source "$(dirname "${BASH_SOURCE[0]}")/build_tree.sh"
build_bench_tree "$build" mihuotong-service service_bench

# shellcheck source=SCRIPTDIR/reference_service.sh
source "$(dirname "${BASH_SOURCE[0]}")/reference_service.sh"
trap stop_reference_service EXIT
start_reference_service "$build" "$build/bench-catalogue-$per_platform.sqlite" --products-per-platform "$per_platform"
cat "$service_log"
port=${service_url##*:}
"$build/bench/service_bench" --port "$port" --latency-requests 5000 --connections 4 --seconds 5
if curl -s "http://127.0.0.1:$port/stats" 2>/dev/null | head -c 400; then echo; fi
