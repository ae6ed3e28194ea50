#!/usr/bin/env bash
# Posters, as medians:
#   drawing one poster with its thumbnail already in memory (target <= 30 ms), and the same with its PNG
#   encoding; memory growth over 1,000 posters of different products (target <= 2 MB)   [Google Benchmark,
#   offscreen]
#   mihuotong-cli search --posters for 75 rows (five platforms, 15 each) against the reference service with
#   20 ms of latency on every answer, thumbnails included: what the posters add to the same search without
#   them (target <= 1.5 s)   [hyperfine, runs interleaved by command]
# Usage: bench/posters.sh [build-dir] [runs]   (default: build-bench-posters, configured as Release; 7)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench-posters}
runs=${2:-7}
# shellcheck source=SCRIPTDIR/build_tree.sh
source "$(dirname "${BASH_SOURCE[0]}")/build_tree.sh"
build_bench_tree "$build" poster_bench mihuotong-cli mihuotong-cli-posters mihuotong-service

work=$(mktemp -d)
mkdir -m 700 "$work/runtime"
# shellcheck source=SCRIPTDIR/reference_service.sh
source "$(dirname "${BASH_SOURCE[0]}")/reference_service.sh"
trap 'stop_reference_service; rm -rf "$work"' EXIT

echo "== load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "== drawing (median of 15 repetitions)"
XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen "$build/bench/poster_bench" \
  --benchmark_filter='^draw' --benchmark_repetitions=15 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2
echo "== memory over 1,000 posters after 50 to warm up"
XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen "$build/bench/poster_bench" \
  --benchmark_filter=memory

# 1,000 products per platform give each platform 20 for the keyword. The catalogue is kept in the
# build tree, so only the first run fills it.
start_reference_service "$build" "$build/bench-catalogue-1000.sqlite" --products-per-platform 1000 \
  --latency-ms 20
search="$build/cli/mihuotong-cli search --service $service_url --page-size 15 --format csv 手机"
rows=$($search | tail -n +2 | wc -l)
[ "$rows" -eq 75 ] || { echo "the search gives $rows rows, not 75" >&2; exit 1; }
echo "== search of 75 rows with 20 ms latency, without and with posters ($runs runs each)"
hyperfine --runs "$runs" --warmup 1 --export-json "$work/times.json" --style basic \
  --command-name plain "$search" --command-name posters "$search --posters $work/posters" >/dev/null
posters=$(find "$work/posters" -name '*.png' | wc -l)
[ "$posters" -eq 75 ] || { echo "$posters posters, not 75" >&2; exit 1; }
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
# CPU time (user + system, means) beside the wall time: on a busy machine the wall time also measures the
# other processes.
jq -r '.results | map({(.command): {wall: .median, cpu: (.user + .system)}}) | add |
  "search alone: median \(.plain.wall * 1000 | round) ms (CPU \(.plain.cpu * 1000 | round) ms); " +
  "with 75 posters: median \(.posters.wall * 1000 | round) ms (CPU \(.posters.cpu * 1000 | round) ms); " +
  "posters add \((.posters.wall - .plain.wall) * 1000 | round) ms (goal <= 1500 ms)"' "$work/times.json"
