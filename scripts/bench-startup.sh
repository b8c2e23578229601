#!/bin/sh
# Start-up benchmark of the real program under Xvfb: the time from starting talewick-pro to its
# main window mapped on the screen, for
#   1. the first start: fresh HOME and XDG folders, so the built-in catalogue is unpacked first;
#   2. the warm start: the same folders again, the catalogue already in place.
# The window is waited for as the X server reports it: xev watches the root window for maps, and
# at each one xdotool checks whether a visible window of the program's process is there (polling
# with `xdotool search --sync` alone would round every figure up to half a second).
# With several programs (e.g. a build before and after a change) the runs alternate A B A B, so
# that a drift of the machine's speed touches all alike. Every run stops the program with SIGTERM
# once its window is up and waits for its orderly exit.
# Usage: scripts/bench-startup.sh [path/to/talewick-pro ...]
#   Without an argument a Release build is made in build-bench-startup/ (2 jobs) if needed.
#   RUNS=n counted runs of each kind and program (default 7); CPUS=0,1 runs everything on those
#   processors (taskset), as on a 2-core machine.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-7}
if [ $# -eq 0 ]; then
  build="$root/build-bench-startup"
  if [ ! -x "$build/bin/talewick-pro" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALEWICK_BUILD_TESTS=OFF \
      -DTALEWICK_BUILD_BENCH=OFF -DTALEWICK_SANITIZE=OFF >/dev/null
    ninja -C "$build" -j2 talewick-pro >/dev/null
  fi
  set -- "$build/bin/talewick-pro"
fi
for needed in Xvfb xev xdotool dbus-daemon; do
  command -v "$needed" >/dev/null || { echo "$needed is needed (scripts/install-deps.sh)" >&2; exit 1; }
done
pin=
if [ -n "${CPUS:-}" ]; then pin="taskset -c $CPUS"; fi

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/talewick-bench-startup.XXXXXX")
xvfb="" xev="" bus="" pid="" runner=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  for started in $runner $xev $bus $xvfb; do kill "$started" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$sandbox"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- the display and the session bus ---------------------------------------------------------
# Xvfb picks a free display number itself and writes it to the descriptor given.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$sandbox/display" >/dev/null 2>&1 &
xvfb=$!
waited=0
until [ -s "$sandbox/display" ]; do
  sleep 0.05
  waited=$((waited + 1))
  [ "$waited" -lt 200 ] || { echo "Xvfb did not start" >&2; exit 1; }
done
DISPLAY=":$(cat "$sandbox/display")"
export DISPLAY
unset WAYLAND_DISPLAY
# A session bus of its own, as a desktop has one: start-up calls on it cost what they cost there,
# and nothing reaches the desktop of whoever runs this.
mkdir -m 700 "$sandbox/runtime"
export XDG_RUNTIME_DIR="$sandbox/runtime"
dbus-daemon --session --fork --address="unix:path=$sandbox/bus" --print-pid=1 >"$sandbox/bus.pid"
bus=$(cat "$sandbox/bus.pid")
export DBUS_SESSION_BUS_ADDRESS="unix:path=$sandbox/bus"
export QT_QPA_PLATFORM=xcb

mkfifo "$sandbox/maps"
xev -root -event substructure >"$sandbox/maps" &
xev=$!
exec 4<"$sandbox/maps"
# The same pipe tells the waiting loop when a program ended before its window came up.
exec 5>"$sandbox/maps"

now_ns() { date +%s%N; }

# Points HOME and the XDG folders at the given folder, creating them; the preferences ask for no
# update check, so no run goes to the network.
use_home() {
  export HOME="$1/home" XDG_DATA_HOME="$1/data" XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache"
  data="$XDG_DATA_HOME/Corvanti/Talewick Pro"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$data" "$1/cwd"
  printf '[Preferences]\r\nCheckForUpdates=0\r\n' >"$data/Mervath.ini"
}

failed() {
  echo "$1 ended before its window was shown, or with an error; its output:" >&2
  cat "$sandbox/program.log" >&2
  exit 1
}

# Starts the program in the current HOME and prints the milliseconds to its mapped window. The
# program runs under a small shell of its own that says on the pipe when it has ended.
time_start() {
  rm -f "$sandbox/pid"
  start=$(now_ns)
  (
    cd "$HOME/../cwd" || exit 1
    $pin "$1" >>"$sandbox/program.log" 2>&1 4<&- 5>&- &
    echo $! >"$sandbox/pid"
    wait $! && status=0 || status=$?
    echo "Ended $start" >&5
    exit "$status"
  ) &
  runner=$!
  while read -r event <&4; do
    case $event in
      MapNotify*)
        pid=$(cat "$sandbox/pid" 2>/dev/null) || continue
        if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then break; fi ;;
      "Ended $start") wait "$runner" || true; runner="" pid=""; failed "$1" ;;
    esac
  done
  shown=$(now_ns)
  kill -TERM "$pid"
  wait "$runner" || failed "$1"
  runner="" pid=""
  [ -s "$data/Mervath.dat" ] || { echo "$1 left no catalogue" >&2; exit 1; }
  echo $(((shown - start) / 1000000))
}

first_start() {  # first_start <program> <n>
  use_home "$sandbox/first-$2"
  time_start "$1"
  rm -rf "$sandbox/first-$2"
}

# --- the runs ----------------------------------------------------------------------------------
# The programs run from other working folders: a relative path must not change meaning.
programs=
for program in "$@"; do
  [ -x "$program" ] || { echo "not a program: $program" >&2; exit 1; }
  programs="$programs $(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
done
# shellcheck disable=SC2086
set -- $programs
n=0
for program in "$@"; do
  n=$((n + 1))
  # Warm-up, not counted: the first start fills the warm folders and the page cache.
  use_home "$sandbox/warm-$n"
  time_start "$program" >/dev/null
  : >"$sandbox/first-$n.ms"
  : >"$sandbox/warm-$n.ms"
done
run=0
while [ "$run" -lt "$runs" ]; do
  run=$((run + 1))
  n=0
  for program in "$@"; do
    n=$((n + 1))
    first_start "$program" "$n-$run" >>"$sandbox/first-$n.ms"
    use_home "$sandbox/warm-$n"
    time_start "$program" >>"$sandbox/warm-$n.ms"
  done
done

# --- the figures -------------------------------------------------------------------------------
summary() {  # summary <file of milliseconds>: median (min-max)
  sort -n "$1" | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%6.3f s  (%.3f-%.3f)", m / 1000, v[1] / 1000, v[NR] / 1000 }'
}
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "Start to the mapped main window, $runs runs each, median (min-max); ${CPUS:+CPUs $CPUS, }load $(cut -d' ' -f1-3 /proc/loadavg)"
n=0
for program in "$@"; do
  n=$((n + 1))
  echo "[$n] $program"
  printf '    first start (unpacking)  %s\n' "$(summary "$sandbox/first-$n.ms")"
  printf '    warm start               %s\n' "$(summary "$sandbox/warm-$n.ms")"
  if [ "$n" -gt 1 ]; then
    awk -v a="$(median "$sandbox/first-$n.ms")" -v b="$(median "$sandbox/first-1.ms")" \
      -v c="$(median "$sandbox/warm-$n.ms")" -v d="$(median "$sandbox/warm-1.ms")" \
      'BEGIN { printf "    against [1]: first start %.2fx, warm start %.2fx\n", a / b, c / d }'
  fi
done
