#!/bin/bash
# Fuzzes the client's "answer bytes -> rows" path with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, for a bounded time.
#   fuzz/fuzz.sh SECONDS [more libFuzzer options]
# Installs clang and its libFuzzer when missing (scripts/setup fuzz, which picks their version from what the
# release has), and builds with that clang in a directory of its own (FUZZ_BUILD_DIR, default
# build-fuzz-client). The corpus grows in that directory, seeded from fuzz/corpus; crashes land there as
# crash-* files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: fuzz/fuzz.sh SECONDS [libFuzzer options]}
shift
build=${FUZZ_BUILD_DIR:-$root/build-fuzz-client}

"$root/scripts/setup" build fuzz
clang=$("$root/scripts/setup" --list fuzz | sed -n 's/^clang-\([0-9]*\)$/clang++-\1/p')
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMIHUOTONG_FUZZ=ON -DMIHUOTONG_SANITIZE=ON -DMIHUOTONG_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_answer -j2

corpus=$build/fuzz-corpus
mkdir -p "$corpus" "$build/fuzz-artifacts"
cd "$build/fuzz-artifacts"
exec "$build/fuzz/fuzz_answer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2560 \
  -print_final_stats=1 -dict="$root/fuzz/fuzz_answer.dict" -artifact_prefix="$build/fuzz-artifacts/" "$@" "$corpus" "$root/fuzz/corpus"
