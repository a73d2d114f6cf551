#!/usr/bin/env bash
# Transforming selected pixels: M and a drag select a rectangle of the one-coloured picture,
# Alt+Backspace fills it black; Ctrl+T floats the black pixels, a drag inside the frame moves
# them and Return merges them: black at the new place, the old place cleared. Ctrl+Z puts them
# back; Ctrl+T, a drag and Escape leave the black pixels where they were.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer m
park() { move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 )); }
drag "$(at 20 20)" "$(at 30 30)" "$(at 40 40)"
park
sleep 0.5
key alt+BackSpace
wait_screen_pixels 10 "#000000" 0 "$(at 30 30)" "$(at 22 22)" "$(at 38 38)" \
  || fail "Fill with Foreground left the selection unfilled: $near"

# Float, drag the frame 40 % of the picture to the right, commit.
key ctrl+t
sleep 1
drag "$(at 30 30)" "$(at 40 30)" "$(at 50 30)" "$(at 60 30)" "$(at 70 30)"
park
sleep 0.5
shoot_screen
pixels_near "$colour" 4 "$(at 30 30)" && fail "the lifted pixels left no cleared area while floating"
key Return
wait_screen_pixels 10 "#000000" 0 "$(at 70 30)" "$(at 62 22)" "$(at 78 38)" \
  || fail "Return did not put the moved pixels at their new place: $near"
for point in "$(at 30 30)" "$(at 25 35)"; do
  pixels_near "#000000" 40 "$point" && fail "the moved pixels stay at their old place: $point"
  pixels_near "$colour" 4 "$point" && fail "the old place shows the picture, not a cleared area: $point"
done
pixels_near "$colour" 2 "$(at 50 30)" "$(at 85 30)" "$(at 70 60)" || fail "the move changed the picture around: $near"

# One undo step takes the whole transform back.
key ctrl+z
wait_screen_pixels 10 "#000000" 0 "$(at 30 30)" || fail "Ctrl+Z did not put the pixels back: $near"
pixels_near "$colour" 2 "$(at 70 30)" || fail "Ctrl+Z left the moved pixels: $near"

# Escape ends the floating transform with the pixels where they were.
key ctrl+t
sleep 1
drag "$(at 30 30)" "$(at 40 40)" "$(at 50 50)" "$(at 60 60)" "$(at 70 70)"
park
sleep 0.5
key Escape
sleep 0.5
wait_screen_pixels 10 "#000000" 0 "$(at 30 30)" "$(at 22 22)" "$(at 38 38)" \
  || fail "Escape did not leave the pixels at their place: $near"
pixels_near "$colour" 2 "$(at 70 70)" "$(at 62 62)" || fail "Escape left pixels at the dragged place: $near"
echo "float, move, commit, undo and cancel of selected pixels: ok"
passed
