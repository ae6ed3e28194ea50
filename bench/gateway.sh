#!/bin/bash
# mihuotong-service as a gateway in front of loopback fakes of the five platforms' own APIs (HTTPS, a test
# certificate): the window's search cycle per platform against its bound 1.1 x (21 R + 2 x 50 ms), the
# gateway's own cost per kept-link conversion (goal: median <= 0.2 ms) beside the loopback floor, and the
# service's memory over 100,000 searches with distinct keywords (it must level off).
#   bench/gateway.sh [gateway_bench options: --cycles N, --searches N, --clients N, --skip-memory, ...]
# Builds an optimised tree in BENCH_BUILD_DIR (default build-bench-gateway) and runs bench/gateway_bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench-gateway}
# shellcheck source=SCRIPTDIR/build_tree.sh
source "$(dirname "${BASH_SOURCE[0]}")/build_tree.sh"
build_bench_tree "$build" gateway_bench mihuotong-service
exec "$build/bench/gateway_bench" "$@"
