#!/bin/sh
# Builds the catalogue benchmark in Release in build-bench/ and runs it on the built-in catalogue:
# install against plain zlib, SearchBooks (n + 1 statements) against bare sqlite3 and one JOIN,
# ListAllBooks, and the connection settings tried. Extra arguments go to the benchmark program
# (e.g. --benchmark_filter=Search).
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALEWICK_SANITIZE=OFF \
      -DTALEWICK_BUILD_TESTS=OFF -DTALEWICK_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j "$jobs" --target catalogue_bench talewick_builtin_catalogue
exec build-bench/bin/catalogue_bench --stream build-bench/bin/talewick-catalogue.zlib \
     --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@"
