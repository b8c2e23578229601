#!/usr/bin/env bash
# Download engine benchmark: the engine (headless driver bench/engine_download_bench.cpp) against
# curl and aria2c, all fetching from a local nginx on 127.0.0.1 started with its own configuration:
# one 200 MB file; 20 files of 10 MB, 5 at a time; and CPU use at 100 Mbit/s (nginx limit_rate).
# Prints one table: throughput, wall and CPU seconds (user + system), and whether every file
# arrived byte-exact.
#
# Usage: scripts/bench-engine.sh [runs]   (default 3 runs per case; the fastest run is shown)
# Builds a Release tree in build-bench/ (TALEWICK_BENCH_BUILD overrides). Needs nginx, curl,
# aria2c and /usr/bin/time. Files live in a temporary folder (TMPDIR) that is removed at the end;
# about 1 GB is used at the peak.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${TALEWICK_BENCH_BUILD:-$ROOT/build-bench}
RUNS=${1:-3}
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
for tool in "$NGINX" curl aria2c /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench-engine: $tool is missing" >&2; exit 2; }
done

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALEWICK_BUILD_TESTS=OFF \
  -DTALEWICK_BUILD_BENCH=ON >/dev/null
ninja -C "$BUILD" -j2 engine_download_bench >/dev/null
DRIVER=$(find "$BUILD" -name engine_download_bench -type f -perm -u+x | head -n1)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/talewick-bench.XXXXXX")
NGINX_PID=
cleanup() {
  if [[ -n $NGINX_PID ]]; then kill "$NGINX_PID" 2>/dev/null || true; wait "$NGINX_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# Content: one 200 MB file and twenty 10 MB files of random bytes.
mkdir -p "$WORK/www/files" "$WORK/nginx"
head -c 200M /dev/urandom >"$WORK/www/files/big.bin"
for i in $(seq -w 1 20); do head -c 10M /dev/urandom >"$WORK/www/files/part_$i.bin"; done

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$WORK/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 256; }
http {
  access_log off;
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server {
    listen 127.0.0.1:$PORT;
    root $WORK/www;
    location /limited/ { alias $WORK/www/files/; limit_rate 12500000; }
  }
}
EOF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log" &
NGINX_PID=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$PORT/files/part_01.bin" && break; sleep 0.1; done

BASE="http://127.0.0.1:$PORT"
SMALL_URLS=()
for i in $(seq -w 1 20); do SMALL_URLS+=("$BASE/files/part_$i.bin"); done

# run <tool> <files at once> <url...>: downloads into $WORK/out, prints "wall cpu bytes exact".
run() {
  local tool=$1 parallel=$2; shift 2
  local out="$WORK/out"
  rm -rf "$out"; mkdir -p "$out"
  local cmd
  case $tool in
    engine) cmd=("$DRIVER" "$out" "$parallel" "$@") ;;
    curl) cmd=(curl -s --fail --parallel --parallel-max "$parallel" --output-dir "$out" --remote-name-all "$@") ;;
    aria2c) cmd=(aria2c -q -Z -j "$parallel" -d "$out" --allow-overwrite=true "$@") ;;
  esac
  /usr/bin/time -f "%e %U %S" -o "$WORK/time.txt" "${cmd[@]}" >/dev/null 2>"$WORK/err.txt" || {
    echo "bench-engine: $tool failed: $(cat "$WORK/err.txt")" >&2; echo "0 0 0 no"; return; }
  local exact=yes bytes=0 url name
  for url in "$@"; do
    name=${url##*/}
    cmp -s "$out/$name" "$WORK/www/files/$name" || exact=no
    bytes=$((bytes + $(stat -c %s "$out/$name" 2>/dev/null || echo 0)))
  done
  rm -rf "$out"
  read -r wall user sys <"$WORK/time.txt"
  echo "$wall $(echo "$user + $sys" | bc) $bytes $exact"
}

# best <runs> <tool> <args...>: the fastest of several runs.
best() {
  local runs=$1; shift
  local bestline="" line
  for _ in $(seq "$runs"); do
    line=$(run "$@")
    if [[ -z $bestline ]] || (( $(echo "${line%% *} < ${bestline%% *}" | bc) )); then bestline=$line; fi
  done
  echo "$bestline"
}

printf '%-24s %-7s %9s %8s %7s %7s %6s\n' case tool "MB/s" "wall s" "CPU s" "CPU %" exact
row() {
  local label=$1 tool=$2 line=$3
  read -r wall cpu bytes exact <<<"$line"
  local mbs pct
  mbs=$(echo "scale=1; if ($wall > 0) $bytes / $wall / 1000000 else 0" | bc)
  pct=$(echo "scale=1; if ($wall > 0) 100 * $cpu / $wall else 0" | bc)
  printf '%-24s %-7s %9s %8s %7s %7s %6s\n' "$label" "$tool" "$mbs" "$wall" "$cpu" "$pct" "$exact"
}

for tool in engine curl aria2c; do
  row "1 x 200 MB" "$tool" "$(best "$RUNS" "$tool" 1 "$BASE/files/big.bin")"
done
for tool in engine curl aria2c; do
  row "20 x 10 MB, 5 at once" "$tool" "$(best "$RUNS" "$tool" 5 "${SMALL_URLS[@]}")"
done
for tool in engine curl aria2c; do
  row "1 x 200 MB at 100 Mbit/s" "$tool" "$(run "$tool" 1 "$BASE/limited/big.bin")"
done
echo "CPU % is of one core over the wall time; 100 Mbit/s is nginx limit_rate 12500000 bytes/s."
