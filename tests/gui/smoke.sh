#!/usr/bin/env bash
# Starts the real program under a virtual X server with a window manager and checks it from
# outside, as a user would see it: the main window's size and title, the picture on the canvas,
# a brush stroke dragged across it and taken back with Ctrl+Z, the question when closing with
# unsaved changes, Ctrl+S with a typed path saving a project, and that project opening again.
# Skips (exit 77) where no X server can be started.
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

# Takes a screenshot of the root window (the whole screen, in screen coordinates).
shoot_screen() {
  xwd -silent -root -out "$root/screen.xwd" || fail "no screenshot of the screen"
}
# Waits up to $1 seconds for a screenshot in which every pixel X,Y given after the colour $2 and
# the tolerance $3 is within that tolerance of the colour; keeps that screenshot. On a timeout,
# "$root/near.txt" names the first pixel that was not.
wait_screen_pixels() {
  local deadline=$(( SECONDS + $1 ))
  shift
  while :; do
    shoot_screen
    python3 "$here/screenshot.py" "$root/screen.xwd" near "$@" > "$root/near.txt" && return 0
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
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

# 2. Clicking the photo's layer and pressing B picks the brush and D the default colours (black on
# white); a drag across the picture paints its path black, and Ctrl+Z brings the pixels back.
xdotool windowactivate --sync "$window" >/dev/null 2>&1
screen_x=$(xwininfo -id "$window" | awk '/Absolute upper-left X:/ {print $4}')
screen_y=$(xwininfo -id "$window" | awk '/Absolute upper-left Y:/ {print $4}')
canvas_end=$(( screen_x + width - 260 ))
shoot_screen
read -r before left top right bottom \
  <<<"$(python3 "$here/screenshot.py" "$root/screen.xwd" area "$colour" "$screen_x" "$canvas_end")"
[ "$before" -ge 120000 ] || fail "the screen shows $before pixels of the picture's colour on the canvas"
# The layers panel shows the picture as a thumbnail: a click on it makes the list take the keys.
read -r thumb thumb_left thumb_top thumb_right thumb_bottom \
  <<<"$(python3 "$here/screenshot.py" "$root/screen.xwd" area "$colour" "$canvas_end" $(( screen_x + width )))"
[ "$thumb" -gt 0 ] || fail "the layers panel shows no thumbnail of the picture"
xdotool mousemove $(( (thumb_left + thumb_right) / 2 )) $(( (thumb_top + thumb_bottom) / 2 )) click 1
xdotool key b d
# A point of the picture as X,Y on the screen, $1 and $2 percent of the picture's width and height
# from its top left corner.
at() {
  echo "$(( left + (right - left) * $1 / 100 )),$(( top + (bottom - top) * $2 / 100 ))"
}
# Moves the pointer to that point of the picture.
point_at() {
  local x y
  IFS=, read -r x y <<<"$(at "$1" "$2")"
  xdotool mousemove "$x" "$y"
}
# A zigzag across the picture, through these corners, moved along in small steps.
corners=("20,40" "35,60" "50,40" "65,60" "80,40")
path=()
previous=""
for corner in "${corners[@]}"; do
  IFS=, read -r cx cy <<<"$corner"
  if [ -z "$previous" ]; then
    point_at "$cx" "$cy"
    xdotool mousedown 1
  else
    IFS=, read -r px py <<<"$previous"
    for step in 1 2 3 4; do
      point_at $(( px + (cx - px) * step / 4 )) $(( py + (cy - py) * step / 4 ))
      sleep 0.02
    done
    path+=("$(at $(( (px + cx) / 2 )) $(( (py + cy) / 2 )))")
  fi
  path+=("$(at "$cx" "$cy")")
  previous=$corner
done
xdotool mouseup 1
# Away from the canvas, so that nothing drawn under the pointer is taken for the picture.
xdotool mousemove $(( screen_x + width / 2 )) $(( screen_y + height - 10 ))
away=("$(at 8 50)" "$(at 50 15)" "$(at 20 85)" "$(at 80 85)" "$(at 92 50)" "$(at 50 85)")
wait_screen_pixels 5 "#000000" 40 "${path[@]}" \
  || fail "the brush left the picture's colour on its path: $(cat "$root/near.txt")"
python3 "$here/screenshot.py" "$root/screen.xwd" near "$colour" 4 "${away[@]}" > "$root/near.txt" \
  || fail "the brush painted away from its path: $(cat "$root/near.txt")"
xdotool key --clearmodifiers ctrl+z
wait_screen_pixels 5 "$colour" 4 "${path[@]}" \
  || fail "Ctrl+Z left the path painted: $(cat "$root/near.txt")"
read -r after after_left after_top after_right after_bottom \
  <<<"$(python3 "$here/screenshot.py" "$root/screen.xwd" area "$colour" "$screen_x" "$canvas_end")"
[ "$after $after_left $after_top $after_right $after_bottom" = "$before $left $top $right $bottom" ] \
  || fail "after Ctrl+Z the picture's colour covers $after pixels in $after_left,$after_top to" \
          "$after_right,$after_bottom, not $before in $left,$top to $right,$bottom"
echo "brush stroke and undo: ok"

# 3. Closing asks about the unsaved picture; Escape (Cancel) keeps the window.
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
question=$(find_active Vellanor 50) || fail "closing the window asked nothing"
xdotool windowactivate --sync "$question" >/dev/null 2>&1
xdotool key Escape
sleep 0.5
kill -0 "$app" 2>/dev/null || fail "Cancel ended the program"
xdotool search --onlyvisible --name '^Untitled\*$' >/dev/null || fail "Cancel closed the window"
echo "close question, Cancel: ok"

# 4. Ctrl+S, a typed path and Return save the project; the window then shows its name.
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

# 5. With nothing unsaved, closing the window ends the program at once.
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
expect_exit
echo "quit: ok"

# 6. The saved project opens again, in a tab named after it, with the picture.
start out/Saved.tavr
window=$(find_window '^Saved$' 100) || fail "the saved project did not open"
expect_picture "$window"
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
expect_exit
echo "reopen: ok"
echo "PASSED"
