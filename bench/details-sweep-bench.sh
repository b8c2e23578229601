#!/bin/sh
# The sweep for book facts against a replay of LibriVox on loopback: a list of 20,000 books (ids
# 1 to 20,000, the built-in catalogue's ids last, so the whole list is read), every answer 50 ms
# late. Runs `talewick-pro --refresh-catalogue` on a copy of the built-in catalogue twice (the
# sweep, then a refresh with nothing to do) under /usr/bin/time -v and prints the wall time and
# peak memory of each, the most requests the replay saw at once, and the catalogue's size before
# and after (and with VACUUM, as the window's next start would not do it).
#   bench/details-sweep-bench.sh [build dir, default build-tests] [books, 20000] [latency ms, 50]
# The build dir needs the targets talewick-pro, talewick-refresh-replay and the built-in catalogue.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-tests}
books=${2:-20000}
latency=${3:-50}
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
data="$work/data/Corvanti/Talewick Pro"
mkdir -p "$data" "$work/cwd" "$work/runtime" "$work/config"
chmod 700 "$work/runtime"
cp "$build/catalogue/Mervath.dat" "$data/Mervath.dat"
before=$(stat -c %s "$data/Mervath.dat")

mkfifo "$work/replay-in"
"$build/tools/talewick-refresh-replay" "$books" "$latency" sweep <"$work/replay-in" >"$work/replay-out" &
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
run sweep
run nothing-to-do
exec 3>&-
wait
sed -n 's/^max-in-flight/Most requests at once:/p' "$work/replay-out"
after=$(stat -c %s "$data/Mervath.dat")
cp "$data/Mervath.dat" "$work/vacuumed.dat"
python3 -c "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute('VACUUM'); c.close()" \
  "$work/vacuumed.dat"
vacuumed=$(stat -c %s "$work/vacuumed.dat")
echo "Catalogue: $before bytes before, $after after the sweep ($vacuumed after VACUUM)"
