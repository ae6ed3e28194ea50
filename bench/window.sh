#!/usr/bin/env bash
# The main window's figures, as medians:
#   start-up of the real program beside a bare Qt Widgets window of the same size holding a table and a
#   button, in one Xvfb, runs interleaved: from exec to the window mapped (target <= 1.15 x the bare window)
#   and to its first drawing, and memory at idle with the window shown (target: RSS <= the bare window's
#   + 8 MB; PSS and private memory beside it)
#   table fill of 100 rows through search_item  (target <= 10 ms; Google Benchmark, offscreen)
#   the first search cycle of a fresh window, and memory growth over 1,000 search cycles against a fast
#   loopback service (target <= 2 MB), and no thread left behind (/proc/self/task before and after)
# Usage: bench/window.sh [build-dir] [start-up runs]   (defaults: build-bench, configured as Release; 21)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
runs=${2:-21}
# shellcheck source=SCRIPTDIR/build_tree.sh
source "$(dirname "${BASH_SOURCE[0]}")/build_tree.sh"
build_bench_tree "$build" window_map bare_window window_fill_bench window_cycles mihuotong
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
# Median of column $2 of the rows named $1 in the start-up table.
column() { awk -v n="$1" -v c="$2" '$1 == n {print $c}' "$runtime/start.txt" | median; }

echo "== load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "== start-up beside a bare Qt window (Xvfb, $runs runs each, interleaved; ms from exec)"
# Each run prints: name, ms to the window mapped, ms to its first drawing, RSS, PSS, private (kB) at idle.
# The order alternates so that neither program always runs right after the other.
cat >"$runtime/start.sh" <<'INNER'
set -euo pipefail
measure() { printf '%s\t%s\n' "$1" "$("$map" "$2")"; }
map=$1 bare=$2 real=$3 runs=$4
for i in $(seq "$runs"); do
    if [ $((i % 2)) -eq 1 ]; then
        measure bare "$bare"; measure mihuotong "$real"
    else
        measure mihuotong "$real"; measure bare "$bare"
    fi
done
INNER
xvfb-run -a -s "-screen 0 1600x1000x24" timeout 900 env QT_QPA_PLATFORM=xcb bash "$runtime/start.sh" \
    "$build/bench/window_map" "$build/bench/bare_window" "$build/src/mihuotong" "$runs" >"$runtime/start.txt"
printf '%-12s %9s %9s %9s %9s %11s\n' "" "mapped" "drawn" "RSS kB" "PSS kB" "private kB"
for name in bare mihuotong; do
    printf '%-12s %9s %9s %9s %9s %11s\n' "$name" "$(column "$name" 2)" "$(column "$name" 3)" \
        "$(column "$name" 4)" "$(column "$name" 5)" "$(column "$name" 6)"
done
awk -v m="$(column mihuotong 2)" -v b="$(column bare 2)" -v d="$(column mihuotong 3)" -v bd="$(column bare 3)" \
    -v r="$(column mihuotong 4)" -v br="$(column bare 4)" -v p="$(column mihuotong 5)" -v bp="$(column bare 5)" \
    'BEGIN {
        printf "mapped %.2f x the bare window (target <= 1.15), drawn %.2f x\n", m / b, d / bd
        printf "RSS %+d kB against the bare window (target <= +8192), PSS %+d kB\n", r - br, p - bp
    }'

echo "== table fill of 100 rows (median of 15 repetitions)"
QT_QPA_PLATFORM=offscreen "$build/bench/window_fill_bench" --benchmark_repetitions=15 \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 2>/dev/null | grep -E 'Benchmark|median'

echo "== first search cycle of a fresh window against a fast loopback service (offscreen, 11 starts)"
for _ in $(seq 11); do
    QT_QPA_PLATFORM=offscreen "$build/bench/window_cycles" 1 20 2>/dev/null | awk '/^first cycle/ {print $3}'
done >"$runtime/first.txt"
echo "first cycle: median $(median <"$runtime/first.txt") ms (runs: $(tr '\n' ' ' <"$runtime/first.txt"))"

echo "== 1,000 search cycles of 100 rows against a fast loopback service (offscreen)"
QT_QPA_PLATFORM=offscreen "$build/bench/window_cycles" 1000 20 2>/dev/null
echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
