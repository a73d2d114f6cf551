# Shared driver for the paths through the real program, checked from outside as a user sees them.
#
# Adding a path takes one new file, tests/gui/<name>.sh; CMake registers every script here but
# this one as the CTest test gui/<name> (label gui, run with the program's path as argument).
# The script starts with
#     source "$(dirname "$0")/driver.sh"
# which gives it a fresh HOME, XDG folders and TMPDIR under "$root", its own virtual X server
# and window manager (or skips it with 77 where none can be started) and the helpers below.
# It then drives the program and ends with `passed`; `fail MESSAGE` stops it at the first
# broken check. Everything is stopped and removed on every way out. Each path starts from
# nothing (its own program on fixtures it writes) and shares no state with another, so all of
# them run side by side under ctest -j; keep one to one path, well inside its 180 s. The next
# build (or CMake run) registers a new file.
#
#   picture_fixture, fixture_png   write the test picture / any one-colour PNG into "$root"
#   start_with_picture             starts the program on the test picture, waits for its window
#                                  to settle; sets $window
#   start_on FILE                  the same on a picture file of the path's own (in that colour)
#   start ARGS...                  starts the program in "$root"; its output goes to "$log"
#   find_window REGEX SECONDS      waits for a visible window of that name; prints its id
#   find_active NAME SECONDS       waits for the active window to be named NAME; prints its id
#   expect_exit [SECONDS WHAT]     waits (20 s) for the program to end on its own, with 0
#   question_window SECONDS        waits for the close question; prints its id
#   close_during_read REGEX        the close button while a Photoshop file is read closes the
#                                  window of that name at once and ends the program
#   window_geometry ID             sets win_x, win_y (on the screen), win_width, win_height
#   close_window ID                presses the window's close button (through the window manager)
#   import_file PATH               File ▸ Import Images… on that file
#   activate ID, key KEYS...,      focus a window, press keys (xdotool names: ctrl+s),
#   type_text TEXT, move X Y,      type, move the pointer, click at a point (button 1 unless
#   click X Y [BUTTON],            given), and press at the first X,Y, move through the others
#   drag X,Y X,Y...                and let go at the last
#   shoot_window ID, shoot_screen  take a screenshot (the screen one in screen coordinates)
#   pixel X Y                      the colour of a pixel of the last screenshot, as #rrggbb
#   colour_area COLOUR [LEFT] RIGHT  count and bounding box of that colour in the last one
#   row_colours Y LEFT RIGHT,      the colours of a piece of a row or column of the last one,
#   column_colours X TOP BOTTOM    as #rrggbb separated by spaces (RIGHT, BOTTOM not included)
#   pixels_near COLOUR TOL X,Y...  whether those pixels are that colour within TOL; else $near
#                                  names the first that is not
#   wait_screen_pixels SECONDS COLOUR TOL X,Y...  screenshots until pixels_near holds
#   colours_near A B TOL           whether two colours differ by at most TOL in every channel
#   expect_picture ID              the window shows the test picture on its canvas
#   import_on_sheet NAME LINE SECONDS  Return on the sheet of that name until the log holds LINE
#   refused_then_next FILE NEXT LIMIT SHOT  FILE refused with an alert naming LIMIT, NEXT then
#                                  imported (both opened at start, in "$root")
#   open_palette                   Ctrl+F, and waits until the command palette has opened
#   ants_along L T R B,            whether marching ants run along that screen rectangle in the
#   wait_ants SECONDS L T R B      last screenshot / in screenshots until they do; else $near
#
# VELLANOR_GUI_KEEP=folder keeps every screenshot there as PNG; on a failure the last one is kept
# there (or in the current folder) whatever the setting. In a build that runs slower than the
# ordinary one (the sanitizers'), CMake sets VELLANOR_TIMEOUT_FACTOR and every wait of the helpers
# for the program lasts that many times longer.
set -u
program=${1:?usage: $(basename "$0") path/to/vellanor}
gui_dir=$(cd "${BASH_SOURCE[0]%/*}" && pwd)
path_name=${0##*/}
path_name=${path_name%.sh}

time_factor=${VELLANOR_TIMEOUT_FACTOR:-1}
[[ $time_factor =~ ^[1-9][0-9]*$ ]] || { echo "FAILED: VELLANOR_TIMEOUT_FACTOR is '$time_factor', not a whole number"; exit 1; }

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; keep_shot failed "${VELLANOR_GUI_KEEP:-$PWD}"; exit 1; }
passed() { echo "PASSED in $SECONDS s"; exit 0; }

for tool in Xvfb xauth openbox xdotool xwininfo xprop xwd python3; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/setup installs it)"
done

root=$(mktemp -d "${TMPDIR:-/tmp}/vellanor-gui-$path_name.XXXXXX") || exit 1
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/tmp" "$root/runtime" "$root/out"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
       XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp" \
       XAUTHORITY="$root/Xauthority" QT_QPA_PLATFORM=xcb
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER

app="" wm="" xserver="" shooter="" shot="" shots=0 near="" reply=""
# A pause without a new process (the paths wait in short steps, hundreds of times): a read, with a
# time limit, of a pipe nobody writes to.
mkfifo "$root/pause"
exec {pause_fd}<>"$root/pause"
sleep() { read -r -t "$1" -u "$pause_fd" _ || true; }
log="$root/program.log"

# Ends a process started here: politely, then for good after 5 s.
stop() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null
  local end=$(( SECONDS + 5 * time_factor ))
  while kill -0 "$1" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.1; done
  kill -9 "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
cleanup() {
  # Once the taker has ended, questions (the kept dumps' conversion below) go to new processes.
  stop "$shooter"
  shooter=""
  stop "$app"
  stop "$wm"
  stop "$xserver"
  if [ -n "${VELLANOR_GUI_KEEP:-}" ]; then
    local dump
    for dump in "$root"/kept-*.xwd; do
      [ -f "$dump" ] && screenshot "$dump" png \
        "$VELLANOR_GUI_KEEP/$path_name-$(basename "$dump" .xwd | cut -d- -f2-).png"
    done
  fi
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Converts the last screenshot to "$2/<path>-$1.png".
keep_shot() {
  [ -n "$shot" ] && [ -f "$shot" ] || return 0
  mkdir -p "$2" && screenshot "$shot" png "$2/$path_name-$1.png" \
    && echo "last screenshot: $2/$path_name-$1.png"
}

# A virtual X server on a display of its own. With -displayfd the server itself takes the first
# free display number, by binding that display's socket, which only one server can hold (so runs
# side by side never share a display, and no lock or auth file of xvfb-run is involved), and
# reports the number once it accepts connections. Only holders of a fresh cookie may connect.
printf -v cookie '%08x' $SRANDOM $SRANDOM $SRANDOM $SRANDOM
xauth -q -f "$root/server.auth" add :0 . "$cookie" 2>/dev/null
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -extension GLX -auth "$root/server.auth" \
  3>"$root/display" >"$root/xvfb.log" 2>&1 &
xserver=$!
# The interpreter itself: the system's, else python3's own, found once while the server starts (a
# version manager's python3 may be a wrapper script that costs half a second a call). Every call
# passes -S: the helpers need the standard library alone, and an installation's site hooks (.pth
# files) can cost more than the call's work.
python=/usr/bin/python3
[ -x "$python" ] || python=$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null)
[ -x "$python" ] || skip "python3 does not run"
# Asks screenshot.py, through the taker (below) once it runs; the answer is left in $reply (no
# new process: the helpers the paths call in loops use this) and its status returned.
ask() {
  # (A write to the pipe of a taker that has ended would end this script.)
  [ -n "$shooter" ] && ! kill -0 "$shooter" 2>/dev/null && shooter=""
  if [ -n "$shooter" ]; then
    local IFS=$'\t' status
    echo "ask$IFS$*" >&"$shoot_out"
    if read -r -t 30 status reply <&"$shoot_in"; then
      return "$status"
    fi
    shooter=""
  fi
  reply=$("$python" -S "$gui_dir/screenshot.py" "$@")
}
# The same, the answer printed.
screenshot() {
  local status=0
  ask "$@" || status=$?
  [ -n "$reply" ] && echo "$reply"
  return $status
}
end=$(( SECONDS + 60 * time_factor ))
# (A line is read only once its newline is there.)
until read -r display 2>/dev/null < "$root/display"; do
  kill -0 "$xserver" 2>/dev/null || { cat "$root/xvfb.log"; xserver=""; skip "no X server could be started"; }
  [ $SECONDS -lt $end ] || { cat "$root/xvfb.log"; fail "the X server gave no display within 60 s"; }
  sleep 0.05
done
DISPLAY=":$display"
export DISPLAY
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" 2>/dev/null

# On a loaded machine openbox now and then cannot open the display it was just given and ends at
# once; it is started again, three times at most.
attempts=0
openbox --sm-disable >"$root/openbox.log" 2>&1 &
wm=$!
end=$(( SECONDS + 60 * time_factor ))
until [[ $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *"window id"* ]]; do
  if ! kill -0 "$wm" 2>/dev/null; then
    attempts=$(( attempts + 1 ))
    [ $attempts -lt 3 ] || { cat "$root/openbox.log"; wm=""; fail "openbox ended at start-up"; }
    sleep 0.5
    openbox --sm-disable >"$root/openbox.log" 2>&1 &
    wm=$!
  fi
  [ $SECONDS -lt $end ] || { cat "$root/openbox.log"; fail "openbox did not start within 60 s"; }
  sleep 0.05
done
echo "display $DISPLAY, ready after $SECONDS s"

# The screenshot taker (screenshot.py serve), on two named pipes: a request a line, an answer a
# line. It takes the screenshots and answers the questions about them in one process for the
# whole path; without it (no MIT-SHM, say) screenshots come from xwd and answers from a new
# process each.
mkfifo "$root/shoot.requests" "$root/shoot.replies"
"$python" -S "$gui_dir/screenshot.py" serve "$root/shoot.requests" "$root/shoot.replies" 2>"$root/shooter.log" &
shooter=$!
exec {shoot_out}>"$root/shoot.requests" {shoot_in}<"$root/shoot.replies"
# Asks the taker for a dump of window $1 (root: the root window) in "$shot"; fails if it cannot.
shoot_with_taker() {
  [ -n "$shooter" ] && kill -0 "$shooter" 2>/dev/null || { shooter=""; return 1; }
  local answer=""
  if [ "$1" = root ]; then
    printf 'root\t%s\n' "$shot" >&"$shoot_out"
  else
    printf 'window\t%s\t%s\n' "$1" "$shot" >&"$shoot_out"
  fi
  read -r -t 30 answer <&"$shoot_in" || { shooter=""; cat "$root/shooter.log" >&2; return 1; }
  [ "$answer" = ok ]
}

# Writes a PNG file "$root/$1", $2 x $3 pixels of the colour $4 (#rrggbb).
fixture_png() {
  screenshot solid "$root/$1" "$2" "$3" "$4" || fail "could not write $1"
}

# Starts the program in $root with the given arguments.
start() {
  (cd "$root" && exec "$program" "$@") > "$log" 2>&1 &
  app=$!
}

# Waits up to $2 seconds for a window whose whole name matches $1; prints its id.
find_window() {
  local pattern=$1 end=$(( SECONDS + $2 * time_factor )) found=""
  while :; do
    found=$(xdotool search --onlyvisible --limit 1 --name "$pattern" 2>/dev/null)
    [ -n "$found" ] && { echo "$found"; return 0; }
    if ! kill -0 "$app" 2>/dev/null; then
      cat "$log" >&2
      return 1
    fi
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

# Waits up to $2 seconds for the active window to be named $1 (dialogs may carry their title only
# in _NET_WM_NAME, which a search by name does not read); prints its id.
find_active() {
  local end=$(( SECONDS + $2 * time_factor )) active
  while :; do
    # The name first (one call), the id once the name is the one looked for.
    if [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "$1" ]; then
      active=$(xdotool getactivewindow 2>/dev/null)
      [ -n "$active" ] && [ "$(xdotool getwindowname "$active" 2>/dev/null)" = "$1" ] \
        && { echo "$active"; return 0; }
    fi
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

# Waits up to $2 seconds for the log to hold a line matching $1.
logged() {
  local end=$(( SECONDS + $2 * time_factor ))
  until grep -q "$1" "$log"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

# Presses Return on the sheet named $1 until the log holds $2, for up to $3 seconds. The sheet
# named active may not yet hold the keyboard on a busy machine, so it is given the keyboard first
# and asked again while it stays open.
import_on_sheet() {
  local end=$(( SECONDS + $3 * time_factor )) sheet name
  name=$(printf '%s' "$1" | sed 's/[].[*^$?+(){}|\\]/\\&/g')
  until grep -q "$2" "$log"; do
    [ $SECONDS -lt $end ] || return 1
    sheet=$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | head -n 1)
    if [ -n "$sheet" ]; then
      activate "$sheet"
      key Return
    fi
    logged "$2" 2 && return 0
  done
}

# Opens $1 and then $2 (files in "$root"): $1 must be refused with an alert within 30 s, the log
# naming the limit $3 (a pattern); Return closes the alert and $2 must come in within 10 s. Keeps
# the alert's screenshot as $4 and stops the program.
refused_then_next() {
  start "$root/$1" "$root/$2"
  window=$(find_window '^Untitled' 30) || fail "no main window"
  local began=$SECONDS alert
  alert=$(find_active "Vellanor" 30) || { cat "$log"; fail "no alert for $1"; }
  grep -q "$3" "$log" || { cat "$log"; fail "the refusal of $1 did not name the limit"; }
  echo "$1 refused: ok ($(( SECONDS - began )) s)"
  shoot_window "$alert"
  keep_shot "$4" "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
  activate "$alert"
  key Return
  wait_closed '^Vellanor$' 10 "Return on the alert"
  logged "imported .*$2" 10 || { cat "$log"; fail "$2 did not follow the refused $1"; }
  stop "$app"
  app=""
}

# Waits up to $2 seconds for every visible window whose name matches $1 to go; fails naming $3
# (what should have closed it) otherwise.
wait_closed() {
  local end=$(( SECONDS + $2 * time_factor )) misses=0
  # Two searches in a row must miss it: one search can miss a window that is still there while
  # others come and go around it on a busy machine.
  while [ $misses -lt 2 ]; do
    if xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; then
      misses=0
      [ $SECONDS -lt $end ] || fail "$3 left the window '$1' open"
    else
      misses=$(( misses + 1 ))
    fi
    sleep 0.1
  done
}

# Waits (20 s, or $1 seconds) for the program to end on its own; fails unless it exits with 0,
# naming $2 (what closed its window) when given.
expect_exit() {
  local seconds=${1:-20} what=${2:+$2: }
  local end=$(( SECONDS + seconds * time_factor ))
  while kill -0 "$app" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.1; done
  kill -0 "$app" 2>/dev/null \
    && { tail -20 "$log"; fail "${what}the program is still running $seconds s after closing its window"; }
  wait "$app"
  local status=$?
  app=""
  [ $status -eq 0 ] || { cat "$log"; fail "${what}the program ended with $status"; }
}

# Waits up to $1 seconds for the close question (titled in _NET_WM_NAME alone); prints its id.
# (The window manager now and then leaves the main window active as the question shows.)
question_window() {
  local end=$(( SECONDS + $1 * time_factor )) each
  while :; do
    for each in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | sed 's/.*# //; s/,//g'); do
      [ "$(xprop -id "$each" _NET_WM_NAME 2>/dev/null)" = '_NET_WM_NAME(UTF8_STRING) = "Vellanor"' ] \
        && { echo "$each"; return 0; }
    done
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

# Whether a Photoshop file has been read in.
photoshop_read_in() { grep -q "imported a Photoshop file" "$log"; }
# Presses the close button of $window, whose whole name matches $1, while a Photoshop file is
# read: the window must go within 1 to 2 s (the shell counts whole seconds) and the program within
# 5 s, with 0; skips when the file was read in first. Sets closed_at.
close_during_read() {
  local what="the close button during the read"
  photoshop_read_in && skip "the file was read before the window could be closed"
  close_window "$window" || fail "the close button could not be pressed"
  closed_at=$SECONDS
  wait_closed "$1" 2 "$what"
  photoshop_read_in && skip "the file was read before the window closed"
  expect_exit 5 "$what"
}

# Sets win_x and win_y (the window's top left corner on the screen), win_width and win_height.
window_geometry() {
  local info line
  info=$(xwininfo -id "$1") || fail "no window $1"
  while read -r line; do
    case $line in
      "Absolute upper-left X:"*) win_x=${line##* } ;;
      "Absolute upper-left Y:"*) win_y=${line##* } ;;
      "Width:"*) win_width=${line##* } ;;
      "Height:"*) win_height=${line##* } ;;
    esac
  done <<<"$info"
}

activate() { act_or_xdotool activate "$1" -- windowactivate --sync "$1" >/dev/null 2>&1; }
# File ▸ Import Images… (Alt+F opens the menu on its first item; the command is the fourth):
# prints the file dialog that takes the keyboard within 10 s, or fails.
open_import_dialog() {
  local end active
  key alt+f
  sleep 0.3
  key Down Down Down Return
  end=$(( SECONDS + 10 * time_factor ))
  while [ $SECONDS -lt $end ]; do
    active=$(xdotool getactivewindow 2>/dev/null)
    if [ -n "$active" ] && [ "$active" != "$window" ]; then echo "$active"; return 0; fi
    sleep 0.1
  done
  return 1
}
# File ▸ Import Images… on the file at the full path $1: typed into the dialog's name field.
import_file() {
  local dialog
  dialog=$(open_import_dialog) || fail "File ▸ Import Images… opened no file dialog"
  activate "$dialog"
  key ctrl+a
  type_text "$1"
  key Return
}
# The keys, pointer and activations below go through the taker (screenshot.py input) as xdotool
# would send them, and through xdotool itself when the taker cannot: 0 done, 1 failed, 2 not done.
act() {
  [ -n "$shooter" ] && kill -0 "$shooter" 2>/dev/null || { shooter=""; return 2; }
  local IFS=$'\t' answer=""
  echo "input$IFS$*" >&"$shoot_out"
  read -r -t 60 answer <&"$shoot_in" || { shooter=""; cat "$root/shooter.log" >&2; return 2; }
  case $answer in
    ok) return 0 ;;
    unable:*) return 2 ;;
    *) echo "$answer" >&2; return 1 ;;
  esac
}
# act ARGUMENTS... -- XDOTOOL ARGUMENTS...: the first through the taker, else the second by xdotool.
act_or_xdotool() {
  local status=0 taker=()
  while [ "$1" != -- ]; do taker+=("$1"); shift; done
  shift
  act "${taker[@]}" || status=$?
  [ $status -eq 2 ] || return $status
  xdotool "$@"
}
key() { act_or_xdotool key 12 1 "$@" -- key --clearmodifiers "$@"; }
# (xdotool has no such request: without the taker the path is skipped.)
close_window() {
  local status=0
  act close "$1" || status=$?
  [ $status -eq 2 ] && skip "the window's close button cannot be pressed without the screenshot taker"
  return $status
}
type_text() { act_or_xdotool type 10 "$1" -- type --delay 10 "$1"; }
move() { act_or_xdotool move "$1" "$2" -- mousemove "$1" "$2"; }
click() { act_or_xdotool click "$1" "$2" "${3:-1}" -- mousemove "$1" "$2" click "${3:-1}"; }
# Presses button 1 at the first X,Y, moves through the others and lets go at the last: one xdotool
# call, 20 ms between the moves.
drag() {
  local point x y steps=()
  for point in "${@:2}"; do
    IFS=, read -r x y <<<"$point"
    steps+=(mousemove "$x" "$y" sleep 0.02)
  done
  IFS=, read -r x y <<<"$1"
  act_or_xdotool drag "$@" -- mousemove "$x" "$y" mousedown 1 "${steps[@]}" mouseup 1
}

# Screenshots, one at a time in "$shot"; with VELLANOR_GUI_KEEP set each one is kept.
shot_taken() {
  shots=$(( shots + 1 ))
  [ -n "${VELLANOR_GUI_KEEP:-}" ] && cp "$shot" "$root/kept-$(printf %02d $shots).xwd"
  return 0
}
shoot_window() {
  shot="$root/shot.xwd"
  shoot_with_taker "$1" || xwd -silent -id "$1" -out "$shot" || fail "no screenshot of window $1"
  shot_taken
}
# The root window: the whole screen, in screen coordinates.
shoot_screen() {
  shot="$root/shot.xwd"
  # xwd asks after every window on the screen; one that closes meanwhile (a tooltip, a menu)
  # makes it fail with BadWindow, so a second try is taken before giving up.
  shoot_with_taker root || xwd -silent -root -out "$shot" 2>/dev/null || xwd -silent -root -out "$shot" \
    || fail "no screenshot of the screen"
  shot_taken
}
# The colour of the pixel at X,Y of the last screenshot, as #rrggbb.
pixel() { screenshot "$shot" pixel "$1" "$2"; }
# The count and bounding box (left top right bottom) of the pixels of exactly the colour $1 in the
# last screenshot, left of column RIGHT and from column LEFT on: colour_area COLOUR [[LEFT] RIGHT].
colour_area() { screenshot "$shot" area "$@"; }
row_colours() { screenshot "$shot" row "$@"; }
# A fingerprint of the last screenshot's rows TOP, TOP + STEP, ... below BOTTOM, columns LEFT up to
# RIGHT: region_print LEFT TOP RIGHT BOTTOM STEP.
region_print() { screenshot "$shot" print "$@"; }
column_colours() { screenshot "$shot" column "$@"; }
# Whether every pixel X,Y given after the colour $1 and the tolerance $2 is within that tolerance
# of the colour in the last screenshot; if not, $near names the first that is not.
pixels_near() {
  local status=0
  ask "$shot" near "$@" || status=$?
  near=$reply
  return $status
}
# Waits up to $1 seconds for a screenshot of the screen in which some of the points no longer
# show the colour (pixels_near with the rest of the arguments fails); fails with the message $2
# when none comes.
wait_screen_change() {
  local end=$(( SECONDS + $1 * time_factor )) message=$2
  shift 2
  while shoot_screen; pixels_near "$@"; do
    [ $SECONDS -lt $end ] || fail "$message"
    sleep 0.1
  done
}
# Waits up to $1 seconds for a screenshot of the screen for which pixels_near holds with the
# arguments after it; keeps that screenshot.
wait_screen_pixels() {
  local end=$(( SECONDS + $1 * time_factor ))
  shift
  while :; do
    shoot_screen
    pixels_near "$@" && return 0
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
# The point in the middle of the first block of W x H black pixels in the box LEFT, TOP to RIGHT,
# BOTTOM of the last screenshot, scanning rows from the top; nothing when there is none.
black_block() {
  "$python" -S - "$shot" "$gui_dir" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import screenshot
width, height, channels = screenshot.read(sys.argv[1])
w, h, left, top, right, bottom = (int(v) for v in sys.argv[3:9])
right, bottom = min(right, width), min(bottom, height)
def dark(y):
    r, g, b = channels(y, left, right)
    return [max(r[i], g[i], b[i]) < 4 for i in range(right - left)]
rows = [dark(y) for y in range(top, bottom)]
for y in range(len(rows) - h + 1):
    run = 0
    for x in range(right - left):
        run = run + 1 if all(rows[y + k][x] for k in range(h)) else 0
        if run == w:
            print('%d,%d' % (left + x - w // 2, top + y + h // 2))
            sys.exit(0)
PY
}
# The docked Camera Raw panel (paths that start on the test picture, window_geometry read): its
# width (dock); count_now sets count to the picture's pixels left of it; docked tells whether it
# is open (the canvas ends left of it, its background shows no further); wait_dock yes|no MESSAGE
# waits up to 20 s for it to be open or closed; open_camera_raw_dock opens it through the command
# palette and waits for it.
dock=440
count_now() {
  shoot_screen
  read -r count _ <<<"$(colour_area "$colour" "$win_x" $(( win_x + win_width - panel_width - dock )))"
}
docked() {
  shoot_window "$window"
  local y=$(( win_height - 60 ))
  [ "$(pixel 70 "$y")" != "$(pixel $(( win_width - panel_width - dock / 2 )) "$y")" ]
}
wait_dock() {
  local end=$(( SECONDS + 20 * time_factor ))
  while { [ "$1" = yes ] && ! docked; } || { [ "$1" = no ] && docked; }; do
    [ $SECONDS -lt $end ] || fail "$2"
    sleep 0.2
  done
}
open_camera_raw_dock() {
  open_palette
  type_text "camera raw"
  sleep 0.3
  key Return
  wait_dock yes "Camera Raw Filter… docked no panel"
  sleep 0.5
}
# The screen point in the middle of the canvas beside the dock (right of the tools, above the
# status bar), where the fitted picture sits: $dock_middle_x, $dock_middle_y.
dock_middle() {
  dock_middle_x=$(( win_x + (58 + win_width - panel_width - dock) / 2 ))
  dock_middle_y=$(( win_y + (105 + win_height - 32) / 2 ))
}
# open_camera_raw_dock, then waits up to 20 s for the first preview to settle; sets $shown, the
# colour of the picture in the middle of the canvas (a new panel starts from the last applied
# develop).
open_camera_raw_settled() {
  open_camera_raw_dock
  dock_middle
  local end=$(( SECONDS + 20 * time_factor )) previous=""
  while :; do
    sleep 0.5
    shoot_screen
    shown=$(pixel "$dock_middle_x" "$dock_middle_y")
    [ "$shown" = "$previous" ] && break
    previous=$shown
    [ $SECONDS -lt $end ] || fail "the picture did not settle in the docked panel"
  done
}
# Clicks the docked panel's Exposure field (it ends the Light section's first row, at the right of
# the dock) and types $1 over its text; the caller ends the typing (Return, Tab).
type_exposure() {
  click $(( win_x + win_width - 60 )) $(( win_y + 344 ))
  key ctrl+a
  type_text "$1"
}
# Docks the Camera Raw panel, keeps in $before how much of the picture's colour the canvas beside
# it shows, then types 0.3 into Exposure with Return and waits until the preview has brightened.
brighten_in_dock() {
  open_camera_raw_dock
  count_now
  before=$count
  [ "$before" -ge 40000 ] || fail "beside the dock the canvas shows $before pixels of the picture's colour"
  type_exposure "0.3"
  key Return
  wait_count_below $(( before / 10 )) "Exposure 0.3 and Return did not brighten the preview"
}
# Calls the script's count_now every 0.2 s until $count is back at $before (the picture's colour
# as it was); fails after 20 s, naming what should have brought it back ($1).
wait_count_back() {
  local end=$(( SECONDS + 20 * time_factor ))
  while :; do
    count_now
    [ "$count" -eq "$before" ] && return 0
    [ $SECONDS -lt $end ] || fail "after $1 the canvas shows $count pixels of the picture's colour, not $before"
    sleep 0.2
  done
}
# Calls the script's count_now every 0.2 s until $count is below $1; fails after 20 s with the
# message $2 and the count.
wait_count_below() {
  local end=$(( SECONDS + 20 * time_factor ))
  while :; do
    count_now
    [ "$count" -lt "$1" ] && return 0
    [ $SECONDS -lt $end ] || fail "$2: the canvas shows $count pixels of the picture's colour"
    sleep 0.2
  done
}
# Whether the colours $1 and $2 (#rrggbb) differ by at most $3 in each channel.
colours_near() {
  local i a b
  for i in 1 3 5; do
    a=$(( 16#${1:i:2} )) b=$(( 16#${2:i:2} ))
    [ $(( a > b ? a - b : b - a )) -le "$3" ] || return 1
  done
}

# What the paths share about the program: the test picture, 400 x 300 of one colour, and where
# the main window shows it. The layers panel takes the rightmost $panel_width pixels.
colour="#2878c8"
panel_width=260
picture_fixture() { fixture_png photo.png 400 300 "$colour"; }

# Starts the program on the test picture, given relative to the start-up folder, and waits for
# its window (the picture opens in the first tab, unsaved) to have drawn itself for good; sets
# $window.
start_with_picture() {
  picture_fixture
  start_on photo.png
}
# The same for a picture file of the path's own in "$root" that shows the test picture's colour.
start_on() {
  start "$1"
  window=$(find_window '^Untitled\*$' 30) || fail "no window named 'Untitled*' within 30 s"
  settled_window
}

# Waits (10 s at most) until the window's size, the picture's area on its canvas and the layers
# panel's thumbnail of it are there and the same in two screenshots in a row: the window's layout
# and first paint are over, so what a path measures first stays as it was.
settled_window() {
  local end=$(( SECONDS + 10 * time_factor )) previous="" now thumb
  while [ $SECONDS -lt $end ]; do
    window_geometry "$window"
    shoot_window "$window"
    ask "$shot" area "$colour" $(( win_width - panel_width )) "$win_width"
    thumb=${reply%% *}
    ask "$shot" area "$colour" $(( win_width - panel_width ))
    now="$win_width $win_height $reply"
    [ "${thumb:-0}" -gt 0 ] && [ "$now" = "$previous" ] && return 0
    previous=$now
    sleep 0.1
  done
}

# Checks that the window shows the picture: a 4:3 area of its colour, at least 400 x 300, on the
# canvas (the layers panel on the right shows the picture too, as a thumbnail), above the status
# bar.
expect_picture() {
  window_geometry "$1"
  local count left top right bottom end=$(( SECONDS + 10 * time_factor ))
  # (A project opened from the command line is read after its window shows.)
  while :; do
    shoot_window "$1"
    ask "$shot" area "$colour" $(( win_width - panel_width ))
    read -r count left top right bottom <<<"$reply"
    [ "$count" -ge 120000 ] || [ $SECONDS -ge $end ] && break
    sleep 0.2
  done
  [ "$count" -ge 120000 ] || fail "the canvas shows $count pixels of the picture's colour"
  local ratio=$(( (right - left + 1) * 1000 / (bottom - top + 1) ))
  [ $ratio -ge 1320 ] && [ $ratio -le 1350 ] || fail "the picture's area is $left,$top to $right,$bottom"
  local status_bar
  ask "$shot" pixel 5 $(( win_height - 5 ))
  status_bar=$reply
  [ "$status_bar" = "#242424" ] || fail "the status bar is $status_bar"
}

# File ▸ Export PNG (Ctrl+Shift+E) in the main window, named $1; waits up to 20 s for the file.
export_png() {
  activate "$window"
  key ctrl+shift+e
  local dialog end
  dialog=$(find_active "Export PNG" 10) || fail "Ctrl+Shift+E showed no 'Export PNG' dialog"
  activate "$dialog"
  key ctrl+a
  type_text "$1"
  key Return
  end=$(( SECONDS + 20 * time_factor ))
  until [ -s "$1" ]; do
    [ $SECONDS -lt $end ] || { cat "$log"; fail "no PNG was written within 20 s"; }
    sleep 0.1
  done
}

# Presses Ctrl+F in the active window and waits for the command palette to open (again).
open_palette() {
  local opened
  opened=$(grep -c "palette opened with" "$log")
  key ctrl+f
  local end=$(( SECONDS + 10 * time_factor ))
  until [ "$(grep -c "palette opened with" "$log")" -gt "$opened" ]; do
    [ $SECONDS -lt $end ] || fail "Ctrl+F opened no command palette"
    sleep 0.1
  done
  sleep 0.3
}

# Starts the program on the test picture and finds the picture on the canvas. Sets $window,
# $canvas_end (where the canvas ends on the screen), the picture's box on the screen ($left, $top,
# $right, $bottom), its centre ($cx, $cy) and how many screen pixels show it ($picture_pixels).
start_on_picture() {
  start_with_picture
  activate "$window"
  window_geometry "$window"
  canvas_end=$(( win_x + win_width - panel_width ))
  shoot_screen
  ask "$shot" area "$colour" "$win_x" "$canvas_end"
  read -r picture_pixels left top right bottom <<<"$reply"
  [ "$picture_pixels" -ge 120000 ] \
    || fail "the screen shows $picture_pixels pixels of the picture's colour on the canvas"
  cx=$(( (left + right) / 2 ))
  cy=$(( (top + bottom) / 2 ))
}

# Clicks the picture's layer in the layers panel (so the list takes the keys) and presses the
# keys given (a tool's letter, say), from a new screenshot of the screen.
press_on_picture_layer() {
  shoot_screen
  local thumb thumb_left thumb_top thumb_right thumb_bottom
  ask "$shot" area "$colour" "$canvas_end" $(( win_x + win_width ))
  read -r thumb thumb_left thumb_top thumb_right thumb_bottom <<<"$reply"
  [ "$thumb" -gt 0 ] || fail "the layers panel shows no thumbnail of the picture"
  click $(( (thumb_left + thumb_right) / 2 )) $(( (thumb_top + thumb_bottom) / 2 ))
  key "$@"
}

# Starts the program on the test picture, clicks the picture's layer in the layers panel and
# presses the keys given (press_on_picture_layer), then waits for the Move tool's frame to go.
# Sets $window, $canvas_end and the picture's box on the screen: $left, $top, $right, $bottom;
# `at X Y` then gives the screen point X and Y percent into the picture.
start_on_picture_layer() {
  start_on_picture
  press_on_picture_layer "$@"
  local end=$(( SECONDS + 5 * time_factor ))
  until shoot_screen && ! pixels_near "#ffffff" 30 "$(( left - 1 )),$(( top - 1 ))"; do
    [ $SECONDS -lt $end ] || fail "the Move tool's frame stays after the keys $*"
    sleep 0.1
  done
}
at() {
  echo "$(( left + (right - left) * $1 / 100 )),$(( top + (bottom - top) * $2 / 100 ))"
}

# Presses the keys $1 in the main window, which must ask whether to save ($2 names the keys in
# the failure), and answers Cancel with Escape: the program and its window named $3 stay.
cancel_close_question() {
  activate "$window"
  key "$1"
  local question
  question=$(find_active Vellanor 10) || fail "$2 asked nothing"
  activate "$question"
  key Escape
  sleep 0.5
  kill -0 "$app" 2>/dev/null || fail "Cancel ended the program"
  find_window "$3" 10 >/dev/null || fail "Cancel closed the window or left it named otherwise"
}

# With the gradient tool and the default colours (black to transparent): drags a gradient across
# the picture from 20 to 80 percent of its width, moves the pointer off the canvas and waits for
# the preview. Points before the line's start ($gradient_dark) show black, points past its end
# ($gradient_light) the picture's colour.
gradient_dark=()
gradient_light=()
place_gradient() {
  local moves=()
  for step in 0 1 2 3 4 5 6 7 8; do
    moves+=("$(at $(( 20 + 60 * step / 8 )) 50)")
  done
  gradient_dark=("$(at 3 30)" "$(at 10 70)" "$(at 15 50)")
  gradient_light=("$(at 85 30)" "$(at 97 70)")
  drag "${moves[@]}"
  move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
  wait_screen_pixels 5 "#000000" 12 "${gradient_dark[@]}" \
    || fail "the preview left the start of the line unpainted: $near"
}

# Sets $ratio to width over height of the picture's area on the canvas (the screen from $win_x to
# $canvas_end) in thousandths, from a new screenshot, and $area to the count and box.
ratio_now() {
  shoot_screen
  ask "$shot" area "$colour" "$win_x" "$canvas_end"
  area=$reply
  local count l t r b
  read -r count l t r b <<<"$area"
  ratio=0
  [ "$count" -gt 0 ] && ratio=$(( (r - l + 1) * 1000 / (b - t + 1) ))
  return 0
}
# Waits up to $1 seconds for the picture's ratio to lie in $2 to $3.
wait_ratio() {
  local end=$(( SECONDS + $1 * time_factor ))
  while :; do
    ratio_now
    [ "$ratio" -ge "$2" ] && [ "$ratio" -le "$3" ] && return 0
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

# The ants along a rectangle of the screen: every one of 24 points spread over its four sides has
# a dark or a light pixel within 2 pixels across the side, and both kinds are seen. Prints the
# first side point that has neither, or nothing.
ants_along() {
  "$python" -S - "$shot" "$gui_dir" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import screenshot
width, height, channels = screenshot.read(sys.argv[1])
left, top, right, bottom = (int(v) for v in sys.argv[3:7])
def colour(x, y):
    return tuple(plane[0] for plane in channels(y, x, x + 1))
dark = light = False
points = []
for i in range(1, 7):
    x = left + (right - left) * i // 7
    y = top + (bottom - top) * i // 7
    points += [(x, top, 0, 1), (x, bottom, 0, 1), (left, y, 1, 0), (right, y, 1, 0)]
for x, y, dx, dy in points:
    found = False
    for step in range(-2, 3):
        r, g, b = colour(x + dx * step, y + dy * step)
        if max(r, g, b) < 70:
            dark = found = True
        elif min(r, g, b) > 190:
            light = found = True
    if not found:
        print('%d,%d' % (x, y))
        sys.exit(0)
if not (dark and light):
    print('no %s dashes' % ('dark' if not dark else 'light'))
PY
}
# Waits up to $1 seconds for the ants along the rectangle $2..$5.
wait_ants() {
  local end=$(( SECONDS + $1 * time_factor )) missing
  shift
  while :; do
    shoot_screen
    missing=$(ants_along "$@")
    [ -z "$missing" ] && return 0
    [ $SECONDS -lt $end ] || { near=$missing; return 1; }
    sleep 0.1
  done
}

# The top (screen row) of the tool rail's button shown checked: a run of 30 to 40 rows of its
# grey down the rail's middle, at column ${rail_x:-win_x + 15}; from a new screenshot; -1 when
# none is.
checked_top() {
  shoot_screen
  "$python" -S - "$gui_dir" "$shot" "${rail_x:-$(( win_x + 15 ))}" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import screenshot
width, height, channels = screenshot.read(sys.argv[2])
x = int(sys.argv[3])
run = 0
for y in range(height):
    if tuple(c[0] for c in channels(y, x, x + 1)) == (0x3b, 0x3b, 0x3b):
        run += 1
        continue
    if 30 <= run <= 40:
        print(y - run)
        sys.exit(0)
    run = 0
print(-1)
PY
}

# Waits up to 5 s for the rail to show the button whose top is $1 checked; fails naming $2.
expect_checked() {
  local end=$(( SECONDS + 5 * time_factor )) now
  while :; do
    now=$(checked_top)
    [ "$now" -ge $(( $1 - 3 )) ] && [ "$now" -le $(( $1 + 3 )) ] && return 0
    [ $SECONDS -lt $end ] || fail "$2 (the rail shows the button at $now checked, not the one at $1)"
    sleep 0.1
  done
}
# The tool rail's buttons, found with the keyboard after start_on_picture: a click on the canvas
# beside the picture, then V and B. Sets $rail_x, $move_top and $brush_top (the screen rows where
# the Move and Brush buttons start; five buttons apart) and $pitch (from one button to the next);
# `rail_button N` then prints the screen point of the Nth button, Move being 0.
learn_rail() {
  rail_x=$(( win_x + 15 ))
  click $(( win_x + 78 )) "$cy"
  local end=$(( SECONDS + 10 * time_factor )) previous=-2
  # Keys sent before the window holds the keyboard reach no window.
  until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; do
    [ $SECONDS -lt $end ] || fail "the main window does not hold the keyboard after a click on its canvas"
    sleep 0.05
  done
  key v
  end=$(( SECONDS + 5 * time_factor ))
  while :; do
    move_top=$(checked_top)
    [ "$move_top" -ge 0 ] && [ "$move_top" = "$previous" ] && break
    [ $SECONDS -lt $end ] || fail "V on the canvas left no tool checked on the rail"
    previous=$move_top
    sleep 0.2
  done
  key b
  end=$(( SECONDS + 5 * time_factor ))
  while :; do
    brush_top=$(checked_top)
    [ "$brush_top" -gt "$move_top" ] && break
    [ $SECONDS -lt $end ] || fail "B on the canvas after V changed nothing on the rail ($brush_top, $move_top)"
    sleep 0.1
  done
  pitch=$(( (brush_top - move_top) / 5 ))
  [ "$pitch" -ge 30 ] || fail "the rail's buttons are $pitch pixels apart"
}
rail_button() { echo "$(( rail_x + 13 )) $(( move_top + pitch * $1 + 18 ))"; }
# The picture's box on the canvas (the screen from $win_x + 58 to $canvas_end) from a new
# screenshot: sets $count, $left, $top, $right, $bottom.
picture_box() {
  shoot_screen
  ask "$shot" area "$colour" $(( win_x + 58 )) "$canvas_end"
  read -r count left top right bottom <<<"$reply"
}
# With the brush chosen, Space held over the picture turns a drag into a pan: a drag of $1 pixels
# (120 or -120) moves the picture by that much, give or take 20, and paints nothing on the points
# it went through. Fails naming $2, what came before.
expect_space_pans() {
  local before x0 y0 step points=() x
  picture_box
  before=$left
  IFS=, read -r x0 y0 <<<"$(at "$([ "$1" -gt 0 ] && echo 30 || echo 70)" 50)"
  move "$x0" "$y0"
  sleep 0.2
  xdotool keydown space
  sleep 0.3
  for step in 0 1 2 3 4; do points+=("$(( x0 + $1 * step / 4 )),$y0"); done
  drag "${points[@]}"
  sleep 0.2
  xdotool keyup space
  sleep 0.5
  picture_box
  x=$(( left - before - $1 ))
  [ "$x" -ge -20 ] && [ "$x" -le 20 ] \
    || fail "Space and a drag of $1 pixels after $2 moved the picture from $before to $left"
  # The points the drag went through show the picture still, unpainted.
  pixels_near "$colour" 4 "${points[@]}" || fail "Space and a drag after $2 painted: $near"
}
# Waits up to $1 seconds for a window other than $window to be active; prints its id.
find_other_active() {
  local end=$(( SECONDS + $1 * time_factor )) active
  while :; do
    active=$(xdotool getactivewindow 2>/dev/null)
    [ -n "$active" ] && [ "$active" != "$window" ] && { echo "$active"; return 0; }
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
# Waits up to 10 s for the window named $1 to be active and to hold the keyboard (the X input
# focus, which may follow a moment after the window manager names the window active: keys sent
# in between reach no window); fails naming $2, what should have brought it back.
back_in() {
  local active end=$(( SECONDS + 10 * time_factor ))
  active=$(find_active "$1" 10) || fail "$2 left the window '$1' inactive"
  until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$active" ]; do
    [ $SECONDS -lt $end ] || fail "after $2 the window '$1' is active but the keyboard is in window $(xdotool getwindowfocus 2>/dev/null), not $active"
    sleep 0.05
  done
}
# Opens the colour picker of the rail's Foreground or Background ($1) swatch with a click (the
# background one shows right of and below the black foreground one), closes it with Escape and
# waits for the main window ("Untitled*") to hold the keyboard again.
picker_round_trip() {
  local black sw_left sw_top offset=10
  [ "$1" = Background ] && offset=30
  shoot_window "$window"
  read -r black sw_left sw_top _ _ <<<"$(colour_area "#000000" 0 56)"
  [ "$black" -ge 300 ] || fail "the rail shows no black foreground swatch ($black black pixels)"
  click $(( win_x + sw_left + offset )) $(( win_y + sw_top + offset ))
  find_active "Color Picker ($1 Color)" 10 >/dev/null || fail "a click on the $1 swatch opened no colour picker"
  key Escape
  wait_closed "^Color Picker" 5 "Escape"
  back_in 'Untitled*' "Escape in the colour picker"
}
# The layers panel's opacity slider at 100 %: its filled groove is the one line of the accent
# colour in the panel, the handle just right of it. Sets $groove_left, $groove_right and
# $handle_x, $handle_y (screen) from a new screenshot; the Blend drop-down sits 26 pixels above.
find_opacity_slider() {
  local groove groove_top groove_bottom
  shoot_screen
  read -r groove groove_left groove_top groove_right groove_bottom \
    <<<"$(colour_area "#3097ff" $(( win_x + win_width - panel_width )) $(( win_x + win_width )))"
  [ "$groove" -gt 40 ] && [ $(( groove_bottom - groove_top )) -le 3 ] \
    || fail "no opacity slider groove in the panel ($groove pixels, $groove_left,$groove_top to $groove_right,$groove_bottom)"
  handle_y=$(( (groove_top + groove_bottom) / 2 ))
  handle_x=$(( groove_right + 6 ))
}

# The type bar's size field, from a new screenshot: the first dark field after the face picker on
# the bar's middle row. Sets $bar_y (that row) and $size_x (a point in the field's left part).
find_type_size() {
  bar_y=$(( win_y + 81 ))
  shoot_screen
  size_x=""
  local x=$(( win_x + 150 )) colour
  for colour in $(row_colours $bar_y $x $(( win_x + 500 ))); do
    if [ "$colour" = "#1b1b1b" ]; then size_x=$(( x + 8 )); break; fi
    x=$(( x + 1 ))
  done
  [ -n "$size_x" ] || fail "no size field in the type bar: $(row_colours $bar_y $(( win_x + 150 )) $(( win_x + 500 )))"
}
# With the Type tool on the picture (picture_box set): a click $1 pixels into it, halfway down,
# then "ab" typed there, waiting up to 5 s for the text to show. ink then sets $black to the
# black of the screen right of the click in a new screenshot, less what was black there before the
# text (the screen outside the window).
type_on_picture() {
  ink_left=$(( left + $1 ))
  ink_base=0
  ink
  ink_base=$black
  click "$ink_left" $(( (top + bottom) / 2 ))
  sleep 0.3
  type_text "ab"
  local end=$(( SECONDS + 5 * time_factor ))
  until ink && [ "$black" -gt 50 ]; do
    [ $SECONDS -lt $end ] || fail "typing showed no text on the picture"
    sleep 0.2
  done
}
ink() {
  shoot_screen
  read -r black _ <<<"$(colour_area "#000000" "$ink_left" "$right")"
  black=$(( black - ink_base ))
}
