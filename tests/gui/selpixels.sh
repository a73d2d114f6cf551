#!/usr/bin/env bash
# The selected pixels: M and a drag select a rectangle of the one-coloured picture; Alt+Backspace
# fills it with the foreground colour (black) and leaves the rest; Ctrl+Z takes the fill back;
# Ctrl+C copies the rectangle (with xclip at hand, other programs see a PNG of it), Ctrl+V pastes
# it as a second layer (a second thumbnail of the picture's colour in the layers panel, the ants
# gone); Ctrl+I inverts the pasted layer inside the rectangle only; a Ctrl-drag inside a new
# selection moves those pixels and Ctrl+Z puts them back; Delete then clears the pixels of the
# pasted layer there, showing the picture below.
source "$(dirname "$0")/driver.sh"

start_on_picture
read -r thumbs thumb_left thumb_top thumb_right thumb_bottom \
  <<<"$(colour_area "$colour" "$canvas_end" $(( win_x + win_width )))"
[ "$thumbs" -gt 0 ] || fail "the layers panel shows no thumbnail of the picture"
click $(( (thumb_left + thumb_right) / 2 )) $(( (thumb_top + thumb_bottom) / 2 ))
key m

at() {
  echo "$(( left + (right - left) * $1 / 100 )),$(( top + (bottom - top) * $2 / 100 ))"
}
park() { move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 )); }
drag "$(at 25 25)" "$(at 40 40)" "$(at 60 60)" "$(at 75 75)"
park
sleep 0.5

key alt+BackSpace
wait_screen_pixels 10 "#000000" 0 "$(at 50 50)" "$(at 30 30)" "$(at 70 70)" \
  || fail "Fill with Foreground left the selection unfilled: $near"
pixels_near "$colour" 2 "$(at 10 10)" "$(at 90 90)" "$(at 50 15)" || fail "the fill reached outside: $near"

key ctrl+z
wait_screen_pixels 10 "$colour" 2 "$(at 50 50)" "$(at 30 30)" || fail "Ctrl+Z left the fill: $near"

key ctrl+c
sleep 0.5
if command -v xclip >/dev/null; then
  xclip -selection clipboard -t TARGETS -o | grep -qx 'image/png' || fail "the clipboard offers no image/png"
  xclip -selection clipboard -t image/png -o >"$root/copied.png" || fail "the clipboard's PNG could not be read"
  head -c 8 "$root/copied.png" | od -An -tx1 | grep -q '89 50 4e 47' || fail "the clipboard's image/png is no PNG"
fi

key ctrl+v
end=$(( SECONDS + 10 * time_factor ))
while :; do
  shoot_screen
  read -r thumbs_now _ <<<"$(colour_area "$colour" "$canvas_end" $(( win_x + win_width )))"
  [ "$thumbs_now" -gt $(( thumbs * 3 / 2 )) ] && break
  [ $SECONDS -lt $end ] || fail "Ctrl+V shows no second layer ($thumbs_now panel pixels, $thumbs before)"
  sleep 0.2
done
# The paste removed the selection: no ants along the old rectangle.
pixels_near "$colour" 2 "$(at 25 50)" "$(at 50 25)" || fail "the ants stayed after the paste: $near"

# Ctrl+A then Ctrl+I inverts the pasted layer, which lies only over the old rectangle.
key ctrl+a
key ctrl+i
inverted="#d78737"
wait_screen_pixels 10 "$inverted" 2 "$(at 50 50)" "$(at 30 30)" || fail "Ctrl+I did not invert the pasted pixels: $near"
pixels_near "$colour" 2 "$(at 10 50)" "$(at 90 50)" || fail "Ctrl+I changed the picture beside the paste: $near"

# A Ctrl-drag inside a new selection moves the pasted pixels: their old place shows the picture
# below; Ctrl+Z puts them back.
key ctrl+d
drag "$(at 40 40)" "$(at 50 50)" "$(at 60 60)"
park
sleep 0.5
xdotool keydown ctrl
drag "$(at 50 50)" "$(at 53 50)" "$(at 57 50)" "$(at 60 50)"
xdotool keyup ctrl
park
wait_screen_pixels 10 "$colour" 2 "$(at 45 50)" || fail "Ctrl-drag did not move the selected pixels: $near"
pixels_near "$inverted" 2 "$(at 65 50)" "$(at 30 30)" || fail "the moved pixels are not at their new place: $near"
key ctrl+z
wait_screen_pixels 10 "$inverted" 2 "$(at 45 50)" || fail "Ctrl+Z did not put the moved pixels back: $near"

# Delete clears the pasted pixels inside the selection: the picture shows through.
key Delete
wait_screen_pixels 10 "$colour" 2 "$(at 50 50)" || fail "Delete did not clear the selected pixels: $near"
pixels_near "$inverted" 2 "$(at 30 30)" || fail "Delete cleared outside the selection: $near"
echo "fill, undo, copy, paste, invert and delete of selected pixels: ok"
passed
