#!/bin/sh
# Pictures of the list of downloads for the user guide, taken from the real program under Xvfb:
# the light palette, a dark one (Fusion with a dark style sheet) and both at twice the size.
# The program runs in a throw-away HOME; its catalogue's addresses point at a small local server
# that serves some books slowly, answers 503 for one and 404 for a chapter of another, so the
# list shows every state. Finished books of "earlier sessions" are written into Downloads.json.
# Usage: scripts/screenshots-downloads.sh path/to/talewick-pro [out-folder]
# Needs xvfb-run, xdotool, ImageMagick's import, sqlite3, curl and python3.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=${2:-$root/docs/screenshots}
mkdir -p "$out"
sandbox=$(mktemp -d "${TMPDIR:-/tmp}/talewick-shots.XXXXXX")
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  rm -rf "$sandbox"
}
trap cleanup EXIT

export HOME="$sandbox/home" XDG_DATA_HOME="$sandbox/data" XDG_CONFIG_HOME="$sandbox/config"
export XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/runtime"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$sandbox/no-bus"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" \
         "$sandbox/cwd" "$sandbox/books"
chmod 700 "$XDG_RUNTIME_DIR"
data="$XDG_DATA_HOME/Corvanti/Talewick Pro"
cd "$sandbox/cwd"

# The catalogue is unpacked by a first (command-line) run; its addresses then lead to the server.
"$program" search verne >/dev/null 2>&1
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
sqlite3 "$data/Mervath.dat" \
  "UPDATE Files SET FileURI = replace(FileURI, 'https://archive.org', 'http://127.0.0.1:$port');"

python3 - "$data/Mervath.dat" "$port" <<'PY' &
import http.server, sqlite3, sys, time, urllib.parse
db = sqlite3.connect(sys.argv[1])
sizes = {}
for uri, size in db.execute("SELECT FileURI, FileSize FROM Files"):
    sizes[urllib.parse.urlsplit(uri).path] = size
items = []  # archive items in the order they were first asked for
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        path = urllib.parse.unquote(self.path)
        size = sizes.get(self.path) or sizes.get(path)
        item = path.split("/")[2] if path.count("/") > 2 else ""
        if item not in items:
            items.append(item)
        order = items.index(item)
        # The first book downloads slowly, the second meets a busy server, the third misses a file.
        status = 404 if size is None or (order == 2 and "_02_" in path) else \
                 503 if order == 1 else 200
        if status != 200:
            self.send_response(status); self.send_header("Content-Length", "0"); self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        sent, piece = 0, 4096
        try:
            while sent < size:
                n = min(piece, size - sent)
                self.wfile.write(b"\0" * n)
                sent += n
                time.sleep(0.05)
        except OSError:
            pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])), Handler).serve_forever()
PY
server=$!
# Reading the catalogue's file sizes takes the server a few seconds.
for i in $(seq 1 120); do
  curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/" && break
  sleep 1
done

# Books finished in earlier sessions: two on disk, one whose folder has gone since.
finished() {  # id format title minutes-ago
  folder="$sandbox/library/$3/"
  mkdir -p "$folder"
  printf 'x' > "$folder/01.mp3"
  printf '{"id":%s,"format":%s,"title":"%s","url":"https://librivox.org/","folder":"%s","size":%s,"finished":"%s","files":["01.mp3"]}' \
    "$1" "$2" "$3" "$folder" "$5" "$(date -u -d "-$4 min" +%Y-%m-%dT%H:%M:%S.000Z)"
}
{
  printf '{"books":['
  finished 1 2 "The Time Machine" 90 105906176; printf ','
  finished 2 1 "Pride and Prejudice" 3000 301989888; printf ','
  finished 3 3 "The War of the Worlds" 9000 97517568
  printf ']}'
} > "$data/Downloads.json"
rm -rf "$sandbox/library/The War of the Worlds"
# The Time Machine was listened to for a while.
printf '{"version":1,"books":[{"folder":"%s","abookId":1,"title":"The Time Machine","reader":"","chapter":4,"positionMs":612000,"durationsMs":[1520000,1380000,1610000,1490000,1700000,1550000,1430000,1680000,1590000,1450000,1620000,1510000],"updated":"%s"}]}' \
  "$sandbox/library/The Time Machine/" "$(date -u +%Y-%m-%dT%H:%M:%S.000Z)" > "$data/Listening.json"
printf '\357\273\277[Preferences]\r\nDestinationFolderPath=%s\r\nCheckForUpdates=0\r\nOpenWindowForEachDownload=0\r\n' \
  "$sandbox/books/" > "$data/Mervath.ini.utf8"
iconv -f UTF-8 -t UTF-16LE "$data/Mervath.ini.utf8" > "$data/Mervath.ini"
rm "$data/Mervath.ini.utf8"

dark_sheet="$sandbox/dark.qss"
cat > "$dark_sheet" <<'QSS'
QWidget { background-color: #2d2d30; color: #e8e8e8; selection-background-color: #3d7ad6; }
QLineEdit, QListView, QTreeView { background-color: #1e1e1e; alternate-background-color: #2a2a2d; }
QHeaderView::section { background-color: #3a3a3d; color: #e8e8e8; border: 1px solid #505054; padding: 3px; }
QPushButton, QToolButton { background-color: #3a3a3d; border: 1px solid #5a5a5e; padding: 4px 8px; }
QPushButton:disabled { color: #808080; }
QMenuBar::item:selected, QMenu::item:selected { background-color: #3d7ad6; }
QSS

shoot() {  # name scale style-arguments...
  name=$1 scale=$2
  shift 2
  export W=$((1200 * scale)) H=$((700 * scale)) SHOT="$out/$name"
  # Each run starts from the same records: none (the books it starts are its own).
  rm -f "$data/Mervath.ini.bak"
  cp "$data/Mervath.ini" "$data/Mervath.ini.bak"
  QT_SCALE_FACTOR=$scale QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 ${W}x${H}x24" \
    sh -c '
      "$0" "$@" & app=$!
      for i in $(seq 1 100); do xdotool search --name "^Talewick Pro" >/dev/null 2>&1 && break; sleep 0.2; done
      window=$(xdotool search --name "^Talewick Pro" | head -1)
      xdotool windowmove "$window" 0 0 windowsize "$window" "$W" "$H" || true
      sleep 2
      # No window manager gives the focus: the search box is clicked.
      xdotool windowfocus --sync "$window" || true
      xdotool mousemove $((W / 2)) $((H * 5 / 100)) click 1; sleep 0.5
      xdotool type --delay 40 "verne"; sleep 1.5
      xdotool key Down; sleep 0.5
      for row in 1 2 3; do
        xdotool key shift+F10; sleep 0.4; xdotool key d; sleep 0.4; xdotool key 1; sleep 1
        xdotool key Down; sleep 0.4
      done
      sleep 9
      import -window root "$SHOT"
      kill $app; wait $app || true
    ' "$program" "$@"
  cp "$data/Mervath.ini.bak" "$data/Mervath.ini"
  rm -rf "$sandbox/books"
  mkdir "$sandbox/books"
}

# Xvfb servers of other programs may race for a display number: a failed picture is taken again.
shoot_retrying() {
  for attempt in 1 2 3; do
    shoot "$@"
    [ "$(stat -c %s "$out/$1" 2>/dev/null || echo 0)" -gt 10000 ] && return 0
    sleep 2
  done
  echo "could not take $1" >&2
  return 1
}
shoot_retrying downloads-list.png 1
shoot_retrying light-2x-downloads-list.png 2
shoot_retrying dark-2x-downloads-list.png 2 -style Fusion -stylesheet "$dark_sheet"
echo "pictures in $out"
