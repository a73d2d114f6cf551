#!/usr/bin/env bash
# The Clone Stamp's source set with Alt held and a click: a black brush line is painted across
# the picture; S, then Alt held down (its own key press), a left click on the line, Alt let go,
# and a drag across clean picture below copies the line's black there. Before any source is
# set, a drag paints nothing and opens no alert; the refusal is told in the status bar. The
# window manager's default keeps Alt with a left press for moving windows, so the program would
# never see the click: its Alt bindings on the mouse are turned off first, as users of Alt-click
# tools do.
source "$(dirname "$0")/driver.sh"

wm_rc=/etc/xdg/openbox/rc.xml
[ -f "$wm_rc" ] || skip "no $wm_rc to take the window manager's settings from"
mkdir -p "$XDG_CONFIG_HOME/openbox"
sed '/<mousebind button="A-\(Left\|Right\|Middle\)"/,/<\/mousebind>/d' "$wm_rc" > "$XDG_CONFIG_HOME/openbox/rc.xml"
openbox --reconfigure || fail "openbox did not take the settings without Alt on the mouse"

start_on_picture_layer b d
# A point of the picture as X,Y on the screen, $1 and $2 per thousand of its width and height.
at() {
  echo "$(( left + (right - left) * $1 / 1000 )),$(( top + (bottom - top) * $2 / 1000 ))"
}
# A horizontal drag at height $1 from $2 to $3 per thousand, in small steps.
line() {
  local points=() x
  for (( x = $2; x <= $3; x += 25 )); do points+=("$(at "$x" "$1")"); done
  drag "${points[@]}"
  move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
}

# The black line across the middle.
line 500 125 875
wait_screen_pixels 5 "#000000" 40 "$(at 300 500)" "$(at 500 500)" "$(at 700 500)" \
  || fail "the brush left no black line: $near"

# The right half of the status bar, where the tool's hint and notices show.
message_line() {
  shoot_screen
  local y
  for y in $(( win_y + win_height - 18 )) $(( win_y + win_height - 14 )) $(( win_y + win_height - 10 )); do
    row_colours "$y" $(( win_x + win_width / 2 )) $(( win_x + win_width - 4 ))
  done | md5sum
}

# No source yet: the stroke is refused in the message line, not by an alert.
key s bracketright bracketright bracketright
sleep 0.5
hint=$(message_line)
line 250 300 700
sleep 1
active=$(xdotool getactivewindow 2>/dev/null)
[ "$active" = "$window" ] || fail "a drag without a source made $(xdotool getwindowname "$active") the active window"
shoot_screen
pixels_near "$colour" 4 "$(at 400 250)" "$(at 600 250)" || fail "a drag without a source painted: $near"
[ "$(message_line)" != "$hint" ] || fail "the status bar's message line did not change for the refused drag"
echo "no source: nothing painted, no alert, a notice in the message line"

# Alt held on its own, a click on the line, Alt let go: each its own xdotool call, as a user's
# hands do it.
IFS=, read -r sx sy <<<"$(at 500 500)"
xdotool mousemove "$sx" "$sy"
sleep 0.2
xdotool keydown Alt_L
sleep 0.2
xdotool click 1
sleep 0.2
xdotool keyup Alt_L
sleep 0.3
line 750 300 700
wait_screen_pixels 5 "#000000" 40 "$(at 400 750)" "$(at 500 750)" "$(at 600 750)" \
  || fail "the Clone Stamp copied no black from its source: $near"
pixels_near "$colour" 4 "$(at 500 620)" "$(at 500 880)" || fail "the Clone Stamp painted beyond its path: $near"
echo "Alt and a click set the source; the drag copied it"
passed
