#!/bin/sh
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer in build-tests/
# and runs the test suite, then the package test on that build and the bounded fuzz runs.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
# Every C++ file of the tree is formatted with the project's .clang-format.
scripts/check-format.sh
# No include rings, and widgets only in src/ui.
python3 scripts/check-layers.py
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALEWICK_SANITIZE=ON \
      -DTALEWICK_BUILD_TESTS=ON -DTALEWICK_BUILD_BENCH=OFF
cmake --build build-tests -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-tests --output-on-failure -j "$jobs" --timeout 600
# The Debian package of this same build: installs (as root), starts under Xvfb, purges.
if [ -x scripts/test-package.sh ]; then
  TALEWICK_PACKAGE_BUILD_DIR=build-tests TALEWICK_PACKAGE_PREBUILT=1 scripts/test-package.sh
fi
if [ -x scripts/run-fuzzers.sh ]; then
  scripts/run-fuzzers.sh
fi
