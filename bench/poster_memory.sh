#!/usr/bin/env bash
# The peak resident memory of mihuotong-cli search --posters for 20 rows whose thumbnails are small files
# declaring 8192 by 8192 pictures (16-bit PNG, progressive JPEG, BMP, GIF), median of 5 runs (goal: under
# 300 MB). See bench/poster_memory.cpp.
# Usage: bench/poster_memory.sh [build-dir] [runs]   (default: build-bench-posters, Release; 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench-posters}
runs=${2:-5}
# shellcheck source=SCRIPTDIR/build_tree.sh
source "$(dirname "${BASH_SOURCE[0]}")/build_tree.sh"
build_bench_tree "$build" poster_memory mihuotong-cli mihuotong-cli-posters

work=$(mktemp -d)
mkdir -m 700 "$work/runtime"
trap 'rm -rf "$work"' EXIT
for _ in $(seq "$runs"); do
  XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen "$build/bench/poster_memory" "$build/cli/mihuotong-cli"
done | tee "$work/runs.txt"
median=$(sed 's/^peak RSS \([0-9]*\) KiB.*/\1/' "$work/runs.txt" | sort -n | sed -n "$(((runs + 1) / 2))p")
echo "20 posters of hostile thumbnails: peak RSS median $((median / 1024)) MiB ($median KiB) over $runs runs (goal < 300 MB)"
