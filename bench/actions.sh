#!/usr/bin/env bash
# Medians of a thumbnail click (loopback fetch + decode + scale of an 800x400 JPEG; target <= 30 ms) and of
# encoding and rendering the QR code of a 100-character link (target <= 5 ms), and of the look for QR image
# directories that killed runs left behind, with N other entries beside them (it runs when a run makes its
# first QR code, not at start-up).
# Usage: bench/actions.sh [build-dir]   (default: build-bench-actions, configured as Release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench-actions}
# shellcheck source=SCRIPTDIR/build_tree.sh
source "$(dirname "${BASH_SOURCE[0]}")/build_tree.sh"
build_bench_tree "$build" actions_bench
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen "$build/bench/actions_bench" \
  --benchmark_repetitions=15 --benchmark_report_aggregates_only=true --benchmark_min_time=0.2
