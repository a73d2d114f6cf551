#!/usr/bin/env bash
# Starts the real program under a virtual X server with a window manager and checks it from
# outside, as a user would see it: the main window's size and title, the picture on the canvas,
# the question when closing with unsaved changes, Ctrl+S with a typed path saving a project, and
# that project opening again. Skips (exit 77) where no X server can be started.
set -u
program=${1:?usage: smoke.sh path/to/vellanor}
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

for tool in xvfb-run Xvfb openbox xdotool xwininfo xprop xwd python3; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/setup installs it)"
done

if [ -z "${VELLANOR_SMOKE_INSIDE:-}" ]; then
  root=$(mktemp -d "${TMPDIR:-/tmp}/vellanor-gui.XXXXXX") || exit 1
  trap 'rm -rf "$root"' EXIT
  mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/tmp" "$root/runtime" "$root/out"
  chmod 700 "$root/runtime"
  export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
         XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp" \
         VELLANOR_SMOKE_INSIDE=1 VELLANOR_SMOKE_ROOT="$root"
  unset QT_QPA_PLATFORM
  xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$program" > "$root/out.txt" 2>&1
  status=$?
  cat "$root/out.txt"
  if [ $status -ne 0 ] && grep -q "xvfb-run: error" "$root/out.txt"; then
    skip "no X server could be started"
  fi
  exit $status
fi

root=$VELLANOR_SMOKE_ROOT
export QT_QPA_PLATFORM=xcb
openbox >/dev/null 2>&1 &
wm=$!
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  kill "$wm" 2>/dev/null
}
trap cleanup EXIT
sleep 1

colour="#2878c8"
# A 400 x 300 picture of that one colour.
python3 - "$root/photo.png" <<'PY'
import struct, sys, zlib
w, h, rgb = 400, 300, bytes((0x28, 0x78, 0xc8))
raw = b"".join(b"\0" + rgb * w for _ in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) \
      + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY

log="$root/program.log"
# Starts the program in $root with the given arguments.
start() {
  (cd "$root" && exec "$program" "$@") > "$log" 2>&1 &
  app=$!
}
# Waits up to $2 tenths of a second for a window whose whole name matches $1; prints its id.
find_window() {
  local pattern=$1 tenths=$2 found=""
  for _ in $(seq 1 "$tenths"); do
    found=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    if ! kill -0 "$app" 2>/dev/null; then
      cat "$log" >&2
      return 1
    fi
    sleep 0.1
  done
  return 1
}
# Waits up to $2 tenths of a second for the active window to be named $1 (dialogs may carry
# their title only in _NET_WM_NAME, which a search by name does not read); prints its id.
find_active() {
  local active
  for _ in $(seq 1 "$2"); do
    active=$(xdotool getactivewindow 2>/dev/null)
    if [ -n "$active" ] && [ "$(xdotool getwindowname "$active" 2>/dev/null)" = "$1" ]; then
      echo "$active"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
# Waits for the program to end on its own; fails unless it exits with 0.
expect_exit() {
  for _ in $(seq 1 100); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$app" 2>/dev/null && fail "the program is still running after closing its window"
  wait "$app"
  local status=$?
  app=""
  [ $status -eq 0 ] || { cat "$log"; fail "the program ended with $status"; }
}
# Checks that the window shows the picture: a 4:3 area of its colour, at least 400 x 300, on the
# canvas (the layers panel on the right shows the picture too, as a thumbnail).
expect_picture() {
  xwd -silent -id "$1" -out "$root/shot.xwd" || fail "no screenshot of the window"
  local canvas_right=$(( $(xwininfo -id "$1" | awk '/Width:/ {print $2}') - 260 ))
  read -r count left top right bottom <<<"$(python3 "$here/screenshot.py" "$root/shot.xwd" area "$colour" "$canvas_right")"
  [ "$count" -ge 120000 ] || fail "the canvas shows $count pixels of the picture's colour"
  local ratio=$(( (right - left + 1) * 1000 / (bottom - top + 1) ))
  [ $ratio -ge 1320 ] && [ $ratio -le 1350 ] || fail "the picture's area is $left,$top to $right,$bottom"
  local status_bar
  status_bar=$(python3 "$here/screenshot.py" "$root/shot.xwd" pixel 5 $(( $(xwininfo -id "$1" | awk '/Height:/ {print $2}') - 5 )))
  [ "$status_bar" = "#242424" ] || fail "the status bar is $status_bar"
}

# 1. A picture given relative to the start-up folder opens in the first tab.
start photo.png
window=$(find_window '^Untitled\*$' 100) || fail "no window named 'Untitled*' within 10 s"
geometry=$(xwininfo -id "$window")
width=$(echo "$geometry" | awk '/Width:/ {print $2}')
height=$(echo "$geometry" | awk '/Height:/ {print $2}')
[ "$width" = 1180 ] && [ "$height" = 780 ] || fail "window is ${width} x ${height}, expected 1180 x 780"
name=$(xprop -id "$window" WM_NAME)
echo "$name" | grep -q '"Untitled\*"' || fail "WM_NAME is $name"
grep -q "info vellanor.app: Vellanor 1.4.9 on Qt" "$log" || fail "no start-up log line"
grep -q "imported $root/photo.png" "$log" || { cat "$log"; fail "the picture was not imported by its absolute path"; }
expect_picture "$window"
echo "window, title and picture: ok"

# 2. Closing asks about the unsaved picture; Escape (Cancel) keeps the window.
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
question=$(find_active Vellanor 50) || fail "closing the window asked nothing"
xdotool windowactivate --sync "$question" >/dev/null 2>&1
xdotool key Escape
sleep 0.5
kill -0 "$app" 2>/dev/null || fail "Cancel ended the program"
xdotool search --onlyvisible --name '^Untitled\*$' >/dev/null || fail "Cancel closed the window"
echo "close question, Cancel: ok"

# 3. Ctrl+S, a typed path and Return save the project; the window then shows its name.
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xdotool key --clearmodifiers ctrl+s
dialog=$(find_active "Save Project" 50) || fail "Ctrl+S showed no save dialog"
xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
xdotool key ctrl+a
xdotool type --delay 10 "$root/out/Saved.tavr"
xdotool key Return
find_window '^Saved$' 100 >/dev/null || fail "the window is not named 'Saved' after saving"
[ -f "$root/out/Saved.tavr/manifest.json" ] || fail "no project was written"
echo "save: ok"

# 4. With nothing unsaved, closing the window ends the program at once.
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
expect_exit
echo "quit: ok"

# 5. The saved project opens again, in a tab named after it, with the picture.
start out/Saved.tavr
window=$(find_window '^Saved$' 100) || fail "the saved project did not open"
expect_picture "$window"
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
expect_exit
echo "reopen: ok"
echo "PASSED"
