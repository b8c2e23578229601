#!/bin/sh
# The catalogue refresh against a replay of LibriVox and the Internet Archive on loopback:
# 11,000 new books (12 files each in the catalogue's formats), every answer 50 ms late. Runs
# `talewick-pro --refresh-catalogue` on a copy of the built-in catalogue twice (the first refresh,
# then one with nothing new) under /usr/bin/time -v and prints the wall time and peak memory of
# each, and the most requests the replay saw at once.
#   bench/refresh-bench.sh [build dir, default build-tests] [books, default 11000] [latency ms, 50]
# The build dir needs the targets talewick-pro, talewick-refresh-replay and the built-in catalogue
# (a tests build: cmake --build <dir> --target talewick-pro talewick-refresh-replay).
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-tests}
books=${2:-11000}
latency=${3:-50}
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/data/Corvanti/Talewick Pro" "$work/cwd" "$work/runtime" "$work/config"
chmod 700 "$work/runtime"
cp "$build/catalogue/Mervath.dat" "$work/data/Corvanti/Talewick Pro/Mervath.dat"

mkfifo "$work/replay-in"
"$build/tools/talewick-refresh-replay" "$books" "$latency" <"$work/replay-in" >"$work/replay-out" &
exec 3>"$work/replay-in"
while ! grep -q '^port ' "$work/replay-out" 2>/dev/null; do sleep 0.1; done
port=$(sed -n 's/^port //p' "$work/replay-out")

run() {
  (cd "$work/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 \
     HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
     XDG_RUNTIME_DIR="$work/runtime" \
     TALEWICK_LIBRIVOX_API_URL="http://127.0.0.1:$port" TALEWICK_ARCHIVE_URL="http://127.0.0.1:$port" \
     /usr/bin/time -v "$OLDPWD/$build/bin/talewick-pro" --refresh-catalogue) \
     >"$work/$1.out" 2>"$work/$1.err"
  tail -n 2 "$work/$1.out"
  printf '%s: %s, peak memory %s kB\n' "$1" \
    "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/$1.err")" \
    "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$1.err")"
}

echo "Replay: $books books, $latency ms per answer, port $port; build $build"
run first-refresh
run nothing-new
exec 3>&-
wait
sed -n 's/^max-in-flight/Most requests at once:/p' "$work/replay-out"
