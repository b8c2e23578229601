#!/bin/sh
# Measures the main window on the built-in catalogue, then on a catalogue of 20,000 books made from
# the built-in source (every book twice): an instant search of the commonest word and of a few
# others, and List All, each from the change to a list the user can scroll; a selection to a drawn
# details pane of a book with 100 chapters; scrolling the whole list; the resident memory with the
# whole catalogue listed.
# Usage: scripts/bench-ui.sh [build-folder]   (default: build-bench, an optimised build)
# Extra Google Benchmark options can be given in BENCH_ARGS, e.g. BENCH_ARGS=--benchmark_repetitions=5
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-bench"}
jobs=${JOBS:-2}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTALEWICK_BUILD_TESTS=OFF -DTALEWICK_BUILD_BENCH=ON -DTALEWICK_SANITIZE=OFF >/dev/null
ninja -C "$build" -j "$jobs" main_window_bench talewick_builtin_catalogue

# The benchmark only reads the catalogue, but it opens it for writing as the program does: use
# a copy so that the build's file stays untouched.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/catalogue/Mervath.dat" "$work/Mervath.dat"
echo "== The built-in catalogue"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} TALEWICK_CATALOGUE="$work/Mervath.dat" \
  "$build/bin/main_window_bench" ${BENCH_ARGS:-}
echo "== 20,000 books"
"$build/bin/main_window_bench" --make-doubled-catalogue="$work/doubled"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} TALEWICK_CATALOGUE="$work/doubled/Mervath.dat" \
  "$build/bin/main_window_bench" ${BENCH_ARGS:-}
