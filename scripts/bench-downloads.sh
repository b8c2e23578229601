#!/bin/sh
# Download benchmark of the real program against a local nginx on 127.0.0.1:
#   1. throughput: a 200 MB book through talewick-pro (download window, per-chunk events), with
#      its file checked by size alone and checked by MD5 as well, beside its references in the
#      same run: the same file through curl (for the size check) and md5sum over the same bytes
#      from the page cache (the hashing limit, for the MD5 check);
#   2. CPU use of talewick-pro while a book downloads at 100 Mbit/s (nginx limit_rate), its file
#      checked by MD5;
#   3. resident memory of talewick-pro while three books download;
#   4. the speed limit: three books at once with MaxDownloadRate=2048 (2 MB/s), their total rate
#      on disk over ten seconds (goal: within 5% of the limit).
# The books reach the program the way unfinished downloads do at start-up (records in its INI
# file), so no clicking is needed. Everything lives in a temporary folder (HOME and XDG folders
# too); nothing of the user's is touched.
# Usage: scripts/bench-downloads.sh [path/to/talewick-pro]
#   Without an argument a Release build is made in build-bench-downloads/ (2 jobs) if needed.
#   Runs on the offscreen platform unless DISPLAY is set. RUNS (default 5) sets how many
#   alternating runs of each throughput case there are; their medians count.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-}
if [ -z "$program" ]; then
  build="$root/build-bench-downloads"
  program="$build/bin/talewick-pro"
  if [ ! -x "$program" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALEWICK_BUILD_TESTS=OFF \
      -DTALEWICK_BUILD_BENCH=OFF -DTALEWICK_SANITIZE=OFF >/dev/null
    ninja -C "$build" -j2 talewick-pro >/dev/null
  fi
fi
# The program runs from another working folder: a relative path must not change meaning.
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
command -v nginx >/dev/null || { echo "nginx is needed" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/talewick-bench.XXXXXX")
chmod 755 "$sandbox"
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  if [ -f "$sandbox/nginx.pid" ]; then kill "$(cat "$sandbox/nginx.pid")" 2>/dev/null || true; fi
  sleep 0.2
  rm -rf "$sandbox"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export HOME="$sandbox/home" XDG_DATA_HOME="$sandbox/data" XDG_CONFIG_HOME="$sandbox/config"
export XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/runtime"
# No session bus: finished books announce nothing on the desktop of whoever runs this.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$sandbox/no-bus"
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" \
         "$sandbox/cwd" "$sandbox/www" "$sandbox/books" "$sandbox/logs"
chmod 700 "$XDG_RUNTIME_DIR"
data="$XDG_DATA_HOME/Corvanti/Talewick Pro"
ini="$data/Mervath.ini"

# --- the files and the server ---------------------------------------------------------------
big_size=$((200 * 1000 * 1000))
mid_size=$((100 * 1000 * 1000))
head -c "$big_size" /dev/urandom >"$sandbox/www/big.mp3"
head -c "$mid_size" "$sandbox/www/big.mp3" >"$sandbox/www/mid.mp3"
big_md5=$(md5sum "$sandbox/www/big.mp3" | cut -d' ' -f1)
mid_md5=$(md5sum "$sandbox/www/mid.mp3" | cut -d' ' -f1)
for n in 1 2 3; do ln "$sandbox/www/mid.mp3" "$sandbox/www/r$n.mp3"; done
chmod -R a+rX "$sandbox/www"
. "$root/scripts/bench-nginx.sh"
start_nginx "location /slow/ { alias $sandbox/www/; limit_rate 12500k; }"

now() { date +%s.%N; }
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
wait_for() {  # wait_for <seconds> <test...>
  limit=$1; shift
  start=$(now)
  until "$@"; do
    if [ "$(echo "$(now) - $start > $limit" | bc)" = 1 ]; then echo "timed out: $*" >&2; exit 1; fi
    sleep 0.02
  done
}

# Writes the INI: preferences (and the line in $extra_preference, if any) and one unfinished book
# per "title|url|size[|md5]" argument; the file must match the size, and the MD5 when one is
# given.
extra_preference=
write_records() {
  {
    printf '[Preferences]\r\nDestinationFolderPath=%s/books/\r\nCheckForUpdates=0\r\n' "$sandbox"
    [ -z "$extra_preference" ] || printf '%s\r\n' "$extra_preference"
    printf '[Books]\r\nBookCount=%d\r\n' $#
    b=0
    for spec in "$@"; do
      IFS='|' read -r title url size md5 <<SPEC
$spec
SPEC
      folder="$sandbox/books/$title/"
      printf '[Book%d]\r\nAudiobookID=%d\r\nFormatID=1\r\nAudiobookTitle=%s\r\n' $b $((b + 1)) "$title"
      printf 'AudiobookURL=https://librivox.org/\r\nAudiobookFolder=%s\r\nOverallSize=%d\r\n' "$folder" "$size"
      printf 'DownloadedBytes=0\r\nFileCount=1\r\n[Book%d_File0]\r\nFileURL=%s\r\n' $b "$url"
      printf 'LocalFile=%s%s\r\nFileSize=0\r\nItemCount=0\r\n' "$folder" "${url##*/}"
      printf 'FileMD5=%s\r\nFileExpectedSize=%d\r\n' "$md5" "$size"
      b=$((b + 1))
    done
  } >"$ini"
}
start_program() {
  (cd "$sandbox/cwd" && exec "$program") >"$sandbox/logs/program.log" 2>&1 &
  pid=$!
}
stop_program() {
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
}

# --- warm-up: the first start unpacks the catalogue -------------------------------------------
mkdir -p "$data"
write_records
start_program
wait_for 120 test -s "$data/Mervath.dat"
sleep 2
idle_rss=$(rss_kb "$pid")
stop_program

# --- 1. throughput against its references: alternating runs, the median of each counts --------
runs=${RUNS:-5}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# One run of the big book through the program (the record given), its speed in MB/s from the
# first byte on disk to the playlist, which is written once the file has passed its check.
app_run() {
  rm -rf "$sandbox/books/Big"
  write_records "$1"
  start_program
  wait_for 60 test -s "$sandbox/books/Big/big.mp3.part" -o -s "$sandbox/books/Big/big.mp3"
  t0=$(now)
  wait_for 120 test -e "$sandbox/books/Big/Playlist.m3u"
  t1=$(now)
  stop_program
  cmp -s "$sandbox/books/Big/big.mp3" "$sandbox/www/big.mp3" ||
    { echo "the program's copy differs" >&2; exit 1; }
  echo "$big_size / ($t1 - $t0) / 1000000" | bc -l
}
# md5sum over the same 200 MB from the page cache: how fast the bytes can be hashed at all.
hash_run() {
  t0=$(now)
  sum=$(md5sum "$sandbox/www/big.mp3" | cut -d' ' -f1)
  t1=$(now)
  [ "$sum" = "$big_md5" ] || { echo "md5sum disagrees with itself" >&2; exit 1; }
  echo "$big_size / ($t1 - $t0) / 1000000" | bc -l
}
curl_speeds=
hash_speeds=
app_speeds=
md5_speeds=
run=0
while [ "$run" -lt "$runs" ]; do
  run=$((run + 1))
  curl_line=$(curl -s -o "$sandbox/curl.out" -w '%{speed_download}' "$base/big.mp3")
  cmp -s "$sandbox/curl.out" "$sandbox/www/big.mp3" || { echo "curl's copy differs" >&2; exit 1; }
  rm -f "$sandbox/curl.out"
  curl_speeds="$curl_speeds $(echo "$curl_line / 1000000" | bc -l)"
  hash_speeds="$hash_speeds $(hash_run)"
  app_speeds="$app_speeds $(app_run "Big|$base/big.mp3|$big_size|")"
  md5_speeds="$md5_speeds $(app_run "Big|$base/big.mp3|$big_size|$big_md5")"
done
# shellcheck disable=SC2086  # one word per run
{
  curl_speed=$(median $curl_speeds)
  hash_speed=$(median $hash_speeds)
  app_speed=$(median $app_speeds)
  md5_speed=$(median $md5_speeds)
}
ratio=$(echo "$app_speed / $curl_speed" | bc -l | xargs printf '%.2f')
md5_ratio=$(echo "$md5_speed / $hash_speed" | bc -l | xargs printf '%.2f')
md5_curl_ratio=$(echo "$md5_speed / $curl_speed" | bc -l | xargs printf '%.2f')
curl_speed=$(printf '%.1f' "$curl_speed")
hash_speed=$(printf '%.1f' "$hash_speed")
app_speed=$(printf '%.1f' "$app_speed")
md5_speed=$(printf '%.1f' "$md5_speed")
rm -rf "$sandbox/books/Big"

# --- 2. CPU at 100 Mbit/s --------------------------------------------------------------------------
write_records "Mid|$base/slow/mid.mp3|$mid_size|$mid_md5"
start_program
wait_for 60 test -s "$sandbox/books/Mid/mid.mp3.part"
sleep 1
c0=$(ticks "$pid"); t0=$(now)
sleep 5
c1=$(ticks "$pid"); t1=$(now)
hz=$(getconf CLK_TCK)
cpu=$(echo "($c1 - $c0) / $hz / ($t1 - $t0) * 100" | bc -l | xargs printf '%.1f')
stop_program

# --- 3. memory with three books -------------------------------------------------------------------
rm -rf "$sandbox/books"/*
write_records "R1|$base/slow/r1.mp3|$mid_size" "R2|$base/slow/r2.mp3|$mid_size" \
              "R3|$base/slow/r3.mp3|$mid_size"
start_program
for n in 1 2 3; do wait_for 60 test -s "$sandbox/books/R$n/r$n.mp3.part"; done
sleep 3
three_rss=$(rss_kb "$pid")
stop_program

# --- 4. the speed limit: three books at once, unthrottled server ----------------------------------
limit_kb=2048
on_disk() {
  total=0
  for n in 1 2 3; do
    # A file is <name>.part until it is complete and checked.
    for f in "$sandbox/books/L$n/r$n.mp3" "$sandbox/books/L$n/r$n.mp3.part"; do
      [ -f "$f" ] && total=$((total + $(stat -c %s "$f")))
    done
  done
  echo "$total"
}
rm -rf "$sandbox/books"/*
extra_preference="MaxDownloadRate=$limit_kb"
write_records "L1|$base/r1.mp3|$mid_size" "L2|$base/r2.mp3|$mid_size" "L3|$base/r3.mp3|$mid_size"
extra_preference=
start_program
for n in 1 2 3; do
  wait_for 60 test -s "$sandbox/books/L$n/r$n.mp3.part" -o -s "$sandbox/books/L$n/r$n.mp3"
done
sleep 2
b0=$(on_disk); t0=$(now)
sleep 10
b1=$(on_disk); t1=$(now)
stop_program
limit=$((limit_kb * 1024))
limited=$(echo "($b1 - $b0) / ($t1 - $t0)" | bc -l)
deviation=$(echo "($limited - $limit) * 100 / $limit" | bc -l | xargs printf '%+.1f')
limited=$(printf '%.0f' "$limited")

echo "Download benchmark (loopback, nginx 1 worker, $(nproc) cores, $(uname -r), load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo "  references, 200 MB (median of $runs):"
echo "    curl:                       $curl_speed MB/s"
echo "    md5sum of the same bytes:   $hash_speed MB/s  (the hashing limit)"
echo "  talewick-pro, 200 MB (median of $runs):"
echo "    size checked:  $app_speed MB/s  (ratio to curl $ratio; goal >= 0.80)"
echo "    MD5 checked:   $md5_speed MB/s  (ratio to the hashing limit $md5_ratio, goal >= 0.80; to curl $md5_curl_ratio)"
echo "  CPU at 100 Mbit/s, MD5 checked: $cpu % of one core  (goal < 5 %)"
echo "  resident memory, idle:        $((idle_rss / 1024)) MB"
echo "  resident memory, three books: $((three_rss / 1024)) MB"
echo "  three books, limit $limit_kb KB/s:  $limited bytes/s  ($deviation % of $limit; goal within 5 %)"
