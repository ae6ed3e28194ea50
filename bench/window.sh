#!/usr/bin/env bash
# The main window's figures, as medians:
#   cold start to the window's first paint      (target <= 150 ms; hyperfine, in Xvfb and offscreen)
#   table fill of 100 rows through search_item  (target <= 10 ms; Google Benchmark, offscreen)
#   resident memory of the real program at idle (target <= 45 MB; in Xvfb, window shown)
#   memory growth over 1,000 search cycles against a fast loopback service (target <= 2 MB), and no thread
#   left behind (/proc/self/task before and after)
# Usage: bench/window.sh [build-dir]   (default: build-bench, configured as Release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
# A tree of its own, optimised when first configured; benchmarks are built only when asked for.
first=()
[ -f "$build/CMakeCache.txt" ] || first=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
cmake -S "$root" -B "$build" "${first[@]}" -DMIHUOTONG_BENCH=ON >/dev/null
cmake --build "$build" --target window_start window_fill_bench window_cycles mihuotong -j2 >/dev/null
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# Wall times depend on what else the machine runs; the CPU time of the process less so.
start_figures() {
    jq -r '.results[0] | "median \(.median * 1000 | round) ms wall, mean CPU \((.user + .system) * 1000 | round) ms (user+sys)"' \
        "$runtime/start.json"
}

echo "== load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "== cold start to first paint (hyperfine, 30 runs)"
hyperfine_cmd="hyperfine -N --warmup 3 --runs 30 --export-json $runtime/start.json '$build/bench/window_start'"
xvfb-run -a -s "-screen 0 1600x1000x24" timeout 300 bash -c "QT_QPA_PLATFORM=xcb $hyperfine_cmd >/dev/null"
echo "Xvfb (xcb):  $(start_figures)"
QT_QPA_PLATFORM=offscreen bash -c "$hyperfine_cmd >/dev/null"
echo "offscreen:   $(start_figures)"

echo "== table fill of 100 rows (median of 15 repetitions)"
QT_QPA_PLATFORM=offscreen "$build/bench/window_fill_bench" --benchmark_repetitions=15 \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 2>/dev/null | grep -E 'Benchmark|median'

echo "== resident memory of the program at idle (Xvfb, window shown, 5 starts)"
cat >"$runtime/idle.sh" <<'INNER'
set -euo pipefail
for _ in 1 2 3 4 5; do
    "$1" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 100); do
        xdotool search --name '觅货通v1.1.0' >/dev/null 2>&1 && break
        sleep 0.1
    done
    sleep 1
    awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
done
INNER
xvfb-run -a -s "-screen 0 1600x1000x24" timeout 120 env QT_QPA_PLATFORM=xcb bash "$runtime/idle.sh" \
    "$build/src/mihuotong" >"$runtime/idle.txt"
echo "VmRSS:       median $(median <"$runtime/idle.txt") kB (runs: $(tr '\n' ' ' <"$runtime/idle.txt"))"

echo "== 1,000 search cycles of 100 rows against a fast loopback service (offscreen)"
QT_QPA_PLATFORM=offscreen "$build/bench/window_cycles" 1000 20 2>/dev/null
