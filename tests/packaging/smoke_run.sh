#!/bin/sh
# Starts an installed talewick-pro on the X display in $DISPLAY with temporary HOME and XDG folders
# and checks what a desktop session relies on: the catalogue unpacks whole into the per-user data folder,
# the main window maps with the window class and desktop-file name of talewick-pro.desktop and with
# a window icon, the program keeps running, and SIGTERM ends it with exit code 0.
# Usage: smoke_run.sh <installed program> <installed desktop file>   (run it under xvfb-run -a)
set -eu
program=$1
desktop_file=$2
: "${DISPLAY:?smoke_run.sh needs an X display; run it under xvfb-run -a}"

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/talewick-smoke.XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$sandbox"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "FAIL: $*" >&2
  if [ -s "$sandbox/program.log" ]; then
    echo "--- program output ---" >&2
    cat "$sandbox/program.log" >&2
  fi
  exit 1
}

# Never touch the real user's folders; an empty working folder keeps the data-file lookup on the
# per-user data folder.
export HOME="$sandbox/home" XDG_DATA_HOME="$sandbox/data" XDG_CONFIG_HOME="$sandbox/config"
export XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/runtime"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" \
         "$sandbox/cwd"
chmod 700 "$XDG_RUNTIME_DIR"
database="$XDG_DATA_HOME/Corvanti/Talewick Pro/Mervath.dat"

cd "$sandbox/cwd"
"$program" >"$sandbox/program.log" 2>&1 &
pid=$!

# The main window maps after the catalogue is in place; a sanitizer build on a busy machine is slow.
window=
tries=0
while [ -z "$window" ]; do
  kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; pid=; fail "$program ended during start-up"; }
  tries=$((tries + 1))
  [ "$tries" -le 240 ] || fail "no main window of process $pid within 120 s"
  sleep 0.5
  for id in $(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$" || continue
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    window=$id
    break
  done
done
echo "main window $window: $(xprop -id "$window" WM_NAME | sed 's/^[^=]*= //')"

[ -d "$XDG_DATA_HOME/Corvanti/Talewick Pro" ] || fail "the per-user data folder was not created"
[ -s "$database" ] || fail "the catalogue was not unpacked to $database"
echo "catalogue unpacked: $database ($(stat -c %s "$database") bytes)"
# The unpacked catalogue is whole: it passes SQLite's own check and holds the books and files whose
# counts the status bar shows.
integrity=$(sqlite3 -readonly "$database" 'PRAGMA integrity_check;' 2>&1) ||
  fail "sqlite3 cannot read $database: $integrity"
[ "$integrity" = ok ] || fail "the unpacked catalogue fails its integrity check: $integrity"
books=$(sqlite3 -readonly "$database" 'SELECT COUNT(*) FROM Abooks;')
files=$(sqlite3 -readonly "$database" 'SELECT COUNT(*) FROM Files;')
[ "$books" -gt 0 ] && [ "$files" -gt 0 ] || fail "the unpacked catalogue holds $books books, $files files"
echo "catalogue: Books: $books  Files: $files"

wm_class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = //p')
startup_wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_file")
echo "WM_CLASS $wm_class; StartupWMClass=$startup_wm_class"
case "$wm_class" in
  *"\"$startup_wm_class\""*) ;;
  *) fail "StartupWMClass=$startup_wm_class of $desktop_file is not part of WM_CLASS $wm_class" ;;
esac

# Qt names the desktop file on the window (_KDE_NET_WM_DESKTOP_FILE) only from Qt 6.5 on; older
# X11 builds rely on WM_CLASS and StartupWMClass alone, checked above.
desktop_name=$(basename "$desktop_file" .desktop)
named=$(xprop -id "$window" _KDE_NET_WM_DESKTOP_FILE 2>/dev/null || true)
case "$named" in
  *"= \"$desktop_name\""*) echo "desktop file named on the window: $desktop_name" ;;
  *" = "*) fail "the window names another desktop file than $desktop_name: $named" ;;
  *) echo "this Qt names no desktop file on X11 windows; WM_CLASS carries the association" ;;
esac
xprop -id "$window" _NET_WM_ICON | grep -q '^_NET_WM_ICON(CARDINAL) = ' ||
  fail "the main window has no window icon"

sleep 3
kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; pid=; fail "$program ended by itself"; }

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "$program ended with exit status $status on SIGTERM (expected 0)"
echo "PASS: $program started, unpacked its catalogue, showed its window and ended on SIGTERM"
