#!/bin/sh
# Builds the libFuzzer harnesses with clang in build-fuzz/ and runs each for a bounded time from
# its seed corpus in fuzz/corpus/. A crash, a sanitizer report, a leak or a hang fails the run;
# the input that caused it is kept in build-fuzz/artifacts/.
#   FUZZ_SECONDS  time per harness (default 60)
set -eu
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2

CC=${FUZZ_CC:-clang} CXX=${FUZZ_CXX:-clang++} \
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALEWICK_BUILD_FUZZERS=ON \
      -DTALEWICK_BUILD_TESTS=OFF -DTALEWICK_BUILD_BENCH=OFF -DTALEWICK_SANITIZE=OFF
cmake --build build-fuzz -j "$jobs" --target ini_file_fuzzer

run() {
  name=$1
  seeds=$2
  work=build-fuzz/corpus/$name
  artifacts=build-fuzz/artifacts/$name/
  mkdir -p "$work" "$artifacts"
  echo "== $name: $seconds s from $seeds"
  ASAN_OPTIONS="abort_on_error=1:detect_leaks=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  "build-fuzz/bin/$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -max_len=16384 -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "$seeds"
}

run ini_file_fuzzer fuzz/corpus/ini
echo "== fuzzing passed"
