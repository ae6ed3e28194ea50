# shellcheck shell=bash
# Sourced by the benchmarks.
#   build_bench_tree BUILD TARGET...
# configures BUILD, a tree of the benchmark's own (optimised when first configured, so that a tree the user
# made keeps its build type; benchmarks are built only when asked for), and builds TARGETs in it.
build_bench_tree() {
  local build=$1 first=()
  shift
  [ -f "$build/CMakeCache.txt" ] || first=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
  cmake -S "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)" -B "$build" "${first[@]}" -DMIHUOTONG_BENCH=ON >/dev/null
  cmake --build "$build" --target "$@" -j2 >/dev/null
}
