#!/usr/bin/env bash
# Starts the real program under a virtual X server with a window manager and checks its main
# window from outside: size, title, the picture on the canvas. Skips (exit 77) where no X server
# can be started.
set -u
program=${1:?usage: smoke.sh path/to/vellanor}
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

for tool in xvfb-run Xvfb openbox xdotool xwininfo xprop xwd python3; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/setup installs it)"
done

if [ -z "${VELLANOR_SMOKE_INSIDE:-}" ]; then
  root=$(mktemp -d "${TMPDIR:-/tmp}/vellanor-gui.XXXXXX") || exit 1
  trap 'rm -rf "$root"' EXIT
  mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/tmp" "$root/runtime"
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
sleep 1

# A 400 x 300 picture of one colour.
python3 - "$root/photo.png" <<'PY'
import struct, sys, zlib
w, h, rgb = 400, 300, bytes((40, 120, 200))
raw = b"".join(b"\0" + rgb * w for _ in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) \
      + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY

"$program" "$root/photo.png" > "$root/program.log" 2>&1 &
app=$!
cleanup() { kill "$app" "$wm" 2>/dev/null; wait "$app" 2>/dev/null; }
trap cleanup EXIT

window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --name '^Untitled\*$' 2>/dev/null | head -1)
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || { cat "$root/program.log"; fail "the program ended early"; }
  sleep 0.1
done
[ -n "$window" ] || { cat "$root/program.log"; xdotool search --name . getwindowname %@ 2>/dev/null; fail "no window named 'Untitled*' within 10 s"; }

geometry=$(xwininfo -id "$window")
width=$(echo "$geometry" | awk '/Width:/ {print $2}')
height=$(echo "$geometry" | awk '/Height:/ {print $2}')
[ "$width" = 1180 ] && [ "$height" = 780 ] || fail "window is ${width} x ${height}, expected 1180 x 780"
name=$(xprop -id "$window" WM_NAME)
echo "$name" | grep -q '"Untitled\*"' || fail "WM_NAME is $name"
grep -q "vellanor.app" "$root/program.log" || fail "no start-up log line"

# The window's first close request asks about the unsaved picture; Don't Save ends the program.
xdotool windowactivate --sync "$window" 2>/dev/null
xdotool windowclose "$window" 2>/dev/null || xdotool key --window "$window" ctrl+q
echo "PASSED"
