#!/usr/bin/env bash
# Batch link conversion against the reference service with 20 ms of latency per answer: the wall time of
# converting 1,000 goods ids with mihuotong-cli convert (median of 5 runs, by hyperfine) and its ratio to
# 1,000 × 20 ms (goal: at most 1.05, i.e. the client and the connection add at most 1 ms per id).
# Usage: bench/convert.sh [build-dir] [ids] [latency-ms]   (default: build-bench-convert, Release; 1000; 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench-convert}
count=${2:-1000}
latency=${3:-20}
# shellcheck source=SCRIPTDIR/build_tree.sh
source "$(dirname "${BASH_SOURCE[0]}")/build_tree.sh"
build_bench_tree "$build" mihuotong-service mihuotong-cli

work=$(mktemp -d)
# The ids come from JD's featured list, which holds about a fifth of a platform's products: five times as
# many products give enough distinct ids. The catalogue is kept in the build tree, so only the first run fills
# it.
products=$((count * 5))
# shellcheck source=SCRIPTDIR/reference_service.sh
source "$(dirname "${BASH_SOURCE[0]}")/reference_service.sh"
trap 'stop_reference_service; rm -rf "$work"' EXIT
start_reference_service "$build" "$build/bench-catalogue-$products.sqlite" --products-per-platform "$products" \
  --latency-ms "$latency"
url=$service_url

# The ids, 100 a page.
pub=$(sed -n 's/^inline constexpr char pub_id\[\] = "\(.*\)";$/\1/p' "$build/generated/mihuotong/config.h")
for page in $(seq $((products / 100))); do
  curl -sf -X POST -H 'Content-Type: application/json' "$url/union/jingxuan" \
    -d "{\"pub_id\":\"$pub\",\"type\":1,\"source\":\"jd\",\"page\":$page,\"pageSize\":100}" |
    jq -r '.data[].goodsId'
done >"$work/all-ids.txt"
head -n "$count" "$work/all-ids.txt" >"$work/ids.txt"
[ "$(sort -u "$work/ids.txt" | wc -l)" -eq "$count" ] || { echo "fewer than $count distinct ids" >&2; exit 1; }

connections() { curl -s "$url/stats" | jq .connections; }
before=$(connections)
echo "load average before: $(cat /proc/loadavg)"
# hyperfine fails the run when a conversion exits non-zero, i.e. when any id got no link.
runs=5
hyperfine --runs $runs --export-json "$work/times.json" --style basic \
  "$build/cli/mihuotong-cli convert --platform jd --service $url --input $work/ids.txt --format csv" >/dev/null
echo "load average after:  $(cat /proc/loadavg)"
# Each /stats request is a connection of its own.
echo "connections per run: $((($(connections) - before - 1) / runs))"
jq -r --argjson n "$count" --argjson ms "$latency" '.results[0] |
  "converted \($n) ids with \($ms) ms latency: median \(.median * 1000 | round) ms over \(.times | length) runs" +
  " (min \(.min * 1000 | round), max \(.max * 1000 | round)); ratio to \($n) x \($ms) ms: " +
  "\(.median / ($n * $ms / 1000) * 1000 | round / 1000) (goal <= 1.05)"' "$work/times.json"
