#!/usr/bin/env bash
# Return in a field of the docked Camera Raw panel sets that field only: 0.3 typed into Exposure
# and Return brighten the preview while the panel stays open with the keyboard in the field (a
# 0 typed next takes the preview back, 0.3 again brightens it). Return on the panel's OK button
# then applies the develop as one step: Ctrl+Z brings the picture back at once.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
window_geometry "$window"
docked && fail "a dock is open before the Camera Raw Filter"
count_now
undocked=$count

brighten_in_dock
sleep 0.5
docked || fail "Return in the Exposure field closed the panel"
echo "Return set Exposure 0.3 and kept the panel open"

# The keyboard is still in the field: 0 typed there takes the preview back, 0.3 brightens again.
key ctrl+a
type_text "0"
key Return
wait_count_back "Exposure 0 typed after the first Return"
key ctrl+a
type_text "0.3"
key Return
wait_count_below $(( before / 10 )) "Exposure 0.3 typed again did not brighten the preview"
docked || fail "the second Return closed the panel"
echo "the field kept the keyboard"

# The OK button, bottom right of the dock (right of the layers panel), takes the keyboard from a press that is let go
# elsewhere (no click); Return on it applies the develop.
ok_x=$(( win_x + win_width - 65 ))
ok_y=$(( win_y + win_height - 72 ))
xdotool mousemove "$ok_x" "$ok_y" mousedown 1
xdotool mousemove $(( ok_x - 200 )) $(( ok_y - 300 ))
xdotool mouseup 1
sleep 0.3
docked || fail "pressing OK without letting go on it closed the panel"
key Return
wait_dock no "Return on OK left the panel open"
count_now
[ "$count" -lt $(( before / 10 )) ] || fail "after OK the canvas shows $count pixels of the picture's colour"
activate "$window"
key ctrl+z
before=$undocked # the dock closed: the canvas shows the picture as at the start
wait_count_back "one Ctrl+Z after OK"
echo "OK applied the develop as one step"
passed
