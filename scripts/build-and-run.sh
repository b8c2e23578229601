#!/bin/sh
# Builds Talewick Pro in build/ (Release) and starts it; without a display it runs under xvfb-run.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALEWICK_BUILD_TESTS=OFF -DTALEWICK_BUILD_BENCH=OFF
cmake --build build --target talewick-pro
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting Talewick Pro under xvfb-run (stop it with Ctrl+C)."
  exec xvfb-run -a -s "-screen 0 1280x800x24" build/bin/talewick-pro "$@"
fi
exec build/bin/talewick-pro "$@"
