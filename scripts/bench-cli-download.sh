#!/bin/sh
# Download benchmark of the command line against curl, from a local nginx on 127.0.0.1: a 200 MB
# book through `talewick-pro download` (the same engine and settings as the download window) and
# the same file through curl, alternating, three runs each; the best of each counts and the ratio
# is reported (scripts/bench-downloads.sh measures the window the same way).
# The book comes from a one-book catalogue made with the catalogue tool, its address pointing at
# nginx. Everything lives in a temporary folder (HOME and XDG folders too); no display is used.
# Usage: scripts/bench-cli-download.sh [path/to/talewick-pro [path/to/talewick-catalogue]]
#   Without arguments a Release build is made in build-bench-downloads/ (2 jobs) if needed.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-}
tool=${2:-}
if [ -z "$program" ]; then
  build="$root/build-bench-downloads"
  program="$build/bin/talewick-pro"
  tool="$build/tools/talewick-catalogue"
  if [ ! -x "$program" ] || [ ! -x "$tool" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALEWICK_BUILD_TESTS=OFF \
      -DTALEWICK_BUILD_BENCH=OFF -DTALEWICK_SANITIZE=OFF >/dev/null
    ninja -C "$build" -j2 talewick-pro talewick-catalogue >/dev/null
  fi
fi
[ -n "$tool" ] || tool="$(dirname "$program")/../tools/talewick-catalogue"
# The program runs from another working folder: a relative path must not change meaning.
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
for needed in nginx curl sqlite3 python3; do
  command -v "$needed" >/dev/null || { echo "$needed is needed" >&2; exit 1; }
done

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/talewick-bench-cli.XXXXXX")
chmod 755 "$sandbox"
cleanup() {
  if [ -f "$sandbox/nginx.pid" ]; then kill "$(cat "$sandbox/nginx.pid")" 2>/dev/null || true; fi
  sleep 0.2
  rm -rf "$sandbox"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export HOME="$sandbox/home" XDG_DATA_HOME="$sandbox/data" XDG_CONFIG_HOME="$sandbox/config"
export XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/runtime"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" \
         "$sandbox/cwd" "$sandbox/www/bench" "$sandbox/books" "$sandbox/logs"
chmod 700 "$XDG_RUNTIME_DIR"
data="$XDG_DATA_HOME/Corvanti/Talewick Pro"
mkdir -p "$data"

# --- the file and the server -----------------------------------------------------------------
size=$((200 * 1000 * 1000))
head -c "$size" /dev/urandom >"$sandbox/www/bench/big_64kb.mp3"
chmod -R a+rX "$sandbox/www"
. "$root/scripts/bench-nginx.sh"
start_nginx

# --- a one-book catalogue pointing at nginx ----------------------------------------------------
printf '{"id":1,"title":"Bench","language":"English","authors":[{"first":"Ann","last":"Bench"}],"url":"https://librivox.org/bench/","archive_id":"bench","files":[{"name":"big_64kb.mp3","format":"64Kbps MP3","size":%d,"md5":null}]}\n' \
  "$size" >"$sandbox/source.jsonl"
"$tool" "$sandbox/source.jsonl" "$data/Mervath.dat" "$sandbox/catalogue.zlib" >/dev/null
sqlite3 "$data/Mervath.dat" \
  "UPDATE Files SET FileURI = replace(FileURI, 'https://archive.org/download/', '$base/')"
printf '[Preferences]\r\nDestinationFolderPath=%s/books/\r\nCheckForUpdates=0\r\n' "$sandbox" \
  >"$data/Mervath.ini"

now() { date +%s.%N; }
best() { if [ "$(echo "$2 > $1" | bc)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

# --- three alternating runs each, the best of each counts --------------------------------------
curl_speed=0
cli_speed=0
for run in 1 2 3; do
  t0=$(now)
  curl -s -o "$sandbox/curl.out" "$base/bench/big_64kb.mp3"
  t1=$(now)
  cmp -s "$sandbox/curl.out" "$sandbox/www/bench/big_64kb.mp3" ||
    { echo "curl's copy differs" >&2; exit 1; }
  rm -f "$sandbox/curl.out"
  curl_speed=$(best "$curl_speed" "$(echo "$size / ($t1 - $t0) / 1000000" | bc -l)")

  rm -rf "$sandbox/books"/*
  t0=$(now)
  (cd "$sandbox/cwd" && "$program" download 1 >"$sandbox/logs/cli.log" 2>&1) ||
    { echo "talewick-pro download failed:" >&2; cat "$sandbox/logs/cli.log" >&2; exit 1; }
  t1=$(now)
  folder=$(find "$sandbox/books" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  cmp -s "$folder/big_64kb.mp3" "$sandbox/www/bench/big_64kb.mp3" ||
    { echo "the command line's copy differs" >&2; exit 1; }
  cli_speed=$(best "$cli_speed" "$(echo "$size / ($t1 - $t0) / 1000000" | bc -l)")
done
ratio=$(echo "$cli_speed / $curl_speed" | bc -l | xargs printf '%.2f')

echo "Command-line download benchmark (loopback, nginx 1 worker, $(nproc) cores, $(uname -r))"
echo "  curl, 200 MB (best of 3):                  $(printf '%.1f' "$curl_speed") MB/s"
echo "  talewick-pro download, 200 MB (best of 3): $(printf '%.1f' "$cli_speed") MB/s  (ratio to curl $ratio)"
echo "  (both timed from start to exit; the command line's time includes opening the catalogue)"
