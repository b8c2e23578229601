#!/bin/sh
# Runs every benchmark in one go, each printing its own table: the catalogue (install, search,
# list of all books), the main window (instant search, List All, memory), the download engine
# against curl and aria2c, the start-up to a visible window, and the whole program downloading
# books (window and command line). The optimised build is made once in build-bench/ and shared by
# all of them.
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
