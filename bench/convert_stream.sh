#!/usr/bin/env bash
# Memory of mihuotong-cli convert reading its ids from a pipe: the peak resident size (median of 3 runs, by
# GNU time) for 10 million ids when no service answers (after 3 refused requests the ids left are refused
# without one, so the run measures reading, converting and writing), and for 100,000 ids converted one by one
# by the reference service (goal for both: at most 50 MB, and no growth with the number of ids).
# Usage: bench/convert_stream.sh [build-dir] [ids] [converted-ids]
#   (default: build-bench-convert, Release; 10000000; 100000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench-convert}
count=${2:-10000000}
converted=${3:-100000}
# shellcheck source=SCRIPTDIR/build_tree.sh
source "$(dirname "${BASH_SOURCE[0]}")/build_tree.sh"
build_bench_tree "$build" mihuotong-service mihuotong-cli
cli="$build/cli/mihuotong-cli"

work=$(mktemp -d)
# shellcheck source=SCRIPTDIR/reference_service.sh
source "$(dirname "${BASH_SOURCE[0]}")/reference_service.sh"
trap 'stop_reference_service; rm -rf "$work"' EXIT

# The peak resident size in KiB of `convert` with `n` ids on a pipe (ids 100000000000 and up).
peak_kib() {
  local n=$1 url=$2
  seq 100000000000 $((100000000000 + n - 1)) |
    /usr/bin/time -f %M -o "$work/peak" "$cli" convert --platform jd --service "$url" --format csv \
      >/dev/null 2>&1 || true # ids that got no link fail the run; the memory is what counts here
  tail -n 1 "$work/peak"      # after GNU time's note of a non-zero exit
}
median() { sort -n | sed -n 2p; }

closed="http://127.0.0.1:9"
for n in 100000 "$count"; do
  kib=$(for _ in 1 2 3; do peak_kib "$n" "$closed"; done | median)
  echo "$n ids, no service: peak RSS median $((kib / 1024)) MiB ($kib KiB) over 3 runs"
done

start_reference_service "$build" "$build/bench-catalogue-stream.sqlite" --products-per-platform 1000
kib=$(for _ in 1 2 3; do peak_kib "$converted" "$service_url"; done | median)
echo "$converted ids converted by the reference service: peak RSS median $((kib / 1024)) MiB ($kib KiB) over 3 runs"
