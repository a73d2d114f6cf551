#!/usr/bin/env bash
# The retouching brushes on a picture crossed by a black brush line: Spot Healing (J) and the
# Clone Stamp (S, its source Alt-clicked on the clean picture) turn the line back into the
# picture's colour; the smear tool (R) in Liquify mode pushes the line down, Tab to Blur softens
# its edge and Tab to Smudge drags it along. Each drag is one step that Ctrl+Z takes back.
source "$(dirname "$0")/driver.sh"

# The default window manager takes Alt-clicks for moving windows: this one lets them through.
mkdir -p "$XDG_CONFIG_HOME/openbox"
cat >"$XDG_CONFIG_HOME/openbox/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <mouse><context name="Client"><mousebind button="Left" action="Press"><action name="Focus"/></mousebind></context></mouse>
</openbox_config>
XML
openbox --reconfigure

start_with_picture
activate "$window"
window_geometry "$window"
canvas_end=$(( win_x + win_width - panel_width ))
shoot_screen
read -r thumb thumb_left thumb_top thumb_right thumb_bottom \
  <<<"$(colour_area "$colour" "$canvas_end" $(( win_x + win_width )))"
[ "$thumb" -gt 0 ] || fail "the layers panel shows no thumbnail of the picture"
read -r before left top right bottom <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
[ "$before" -ge 120000 ] || fail "the screen shows $before pixels of the picture's colour on the canvas"
click $(( (thumb_left + thumb_right) / 2 )) $(( (thumb_top + thumb_bottom) / 2 ))
key b d
end=$(( SECONDS + 5 * time_factor ))
until shoot_screen && ! pixels_near "#ffffff" 30 "$(( left - 1 )),$(( top - 1 ))"; do
  [ $SECONDS -lt $end ] || fail "the Move tool's frame stays with the brush"
  sleep 0.1
done
read -r before left top right bottom <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"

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
# Undoes the last step and waits for the black line to be back where it was.
undo_to_line() {
  key ctrl+z
  wait_screen_pixels 5 "#000000" 40 "$(at 300 500)" "$(at 500 500)" "$(at 700 500)" \
    || fail "Ctrl+Z after $1 left the line changed: $near"
  wait_screen_pixels 5 "$colour" 4 "$(at 500 350)" "$(at 500 650)" \
    || fail "Ctrl+Z after $1 left the picture changed: $near"
}

# The black line across the middle: 40 picture pixels wide, 300 picture pixels long.
line 500 125 875
wait_screen_pixels 5 "#000000" 40 "$(at 300 500)" "$(at 500 500)" "$(at 700 500)" \
  || fail "the brush left no black line: $near"

# Spot Healing with a larger brush along the whole line.
key j bracketright bracketright bracketright
line 500 75 925
wait_screen_pixels 10 "$colour" 16 "$(at 150 500)" "$(at 300 500)" "$(at 500 500)" "$(at 700 500)" \
  "$(at 850 500)" || fail "Spot Healing left the line: $near"
undo_to_line "Spot Healing"

# Clone Stamp: Alt-click the clean picture above the line, then paint over the line.
key s bracketright bracketright bracketright
IFS=, read -r sx sy <<<"$(at 500 200)"
xdotool mousemove "$sx" "$sy" keydown alt click 1 keyup alt
line 500 500 750
wait_screen_pixels 5 "$colour" 16 "$(at 550 500)" "$(at 625 500)" "$(at 700 500)" \
  || fail "Clone Stamp left the line: $near"
pixels_near "#000000" 40 "$(at 300 500)" || fail "Clone Stamp painted beyond its path: $near"
undo_to_line "Clone Stamp"

# Liquify: a drag down from the line pushes it into the picture below.
key r
drag "$(at 500 500)" "$(at 500 550)" "$(at 500 600)" "$(at 500 650)" "$(at 500 700)"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
# (Every move of the drag is worked through, on a slow build after the pointer has stopped.)
wait_screen_change 5 "Liquify left the picture below the line unchanged" "$colour" 40 "$(at 500 620)"
undo_to_line "Liquify"

# Blur: along the line's upper edge, the picture just above it darkens.
key Tab
line 440 150 850
wait_screen_change 5 "Blur left the line's edge sharp" "$colour" 8 "$(at 500 420)"
undo_to_line "Blur"

# Smudge: a drag from the line down carries black into the picture.
key Tab
drag "$(at 600 500)" "$(at 600 550)" "$(at 600 600)" "$(at 600 650)"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
wait_screen_change 5 "Smudge carried no colour below the line" "$colour" 40 "$(at 600 600)"
undo_to_line "Smudge"
echo "retouching brushes and undo: ok"
passed
