#!/bin/sh
# Runs every benchmark in one go, each printing its own table: the catalogue (install, search,
# list of all books), the main window (instant search, List All, memory), the download engine
# against curl and aria2c, the start-up to a visible window, the whole program downloading books
# (window and command line), the book player, and the catalogue refresh against its replay. The
# optimised build is made once in build-bench/ and shared; the refresh needs the replay server of
# the tests, built Release in build-bench-refresh/.
set -eu
cd "$(dirname "$0")/.."
run() {
  echo
  echo "=== $1"
  shift
  "$@"
}
run "Catalogue" scripts/bench-catalogue.sh
run "Main window" scripts/bench-ui.sh "$PWD/build-bench"
run "Download engine" scripts/bench-engine.sh
cmake --build build-bench -j 2 --target talewick-pro >/dev/null
run "Start-up" scripts/bench-startup.sh "$PWD/build-bench/bin/talewick-pro"
run "Downloading books through the program" scripts/bench-downloads.sh "$PWD/build-bench/bin/talewick-pro"
run "Downloading a book from the command line" scripts/bench-cli-download.sh \
  "$PWD/build-bench/bin/talewick-pro" "$PWD/build-bench/tools/talewick-catalogue"
run "Listening" bench/player-bench.sh
cmake -S . -B build-bench-refresh -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALEWICK_BUILD_TESTS=ON \
      -DTALEWICK_BUILD_BENCH=OFF >/dev/null
cmake --build build-bench-refresh -j "$(nproc 2>/dev/null || echo 2)" \
      --target talewick-pro talewick-refresh-replay talewick_builtin_catalogue >/dev/null
run "The book facts: the sweep" bench/details-sweep-bench.sh build-bench-refresh 20000 50
run "The catalogue refresh" bench/refresh-bench.sh build-bench-refresh 11000 50
