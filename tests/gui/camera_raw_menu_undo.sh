#!/usr/bin/env bash
# Edit ▸ Undo, clicked with the mouse, while the docked Camera Raw panel is open: 0.3 typed into
# Exposure and Return brighten the preview; the click on Undo then changes nothing (the panel's
# settings are one step only once it is applied): the preview stays bright, and Tab, which hands
# the field's text to the setting, keeps it so, because the field still reads 0.3.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
window_geometry "$window"
brighten_in_dock
echo "Exposure 0.3 brightened the preview"

# Edit in the menu bar, then its first item, Undo; a click on the status bar closes the menu if
# the item left it open.
click $(( win_x + 56 )) $(( win_y + 9 ))
sleep 0.5
shoot_screen
click $(( win_x + 90 )) $(( win_y + 33 ))
sleep 0.5
click $(( win_x + win_width / 2 )) $(( win_y + win_height - 6 ))
sleep 1
count_now
[ "$count" -lt $(( before / 10 )) ] || fail "Edit ▸ Undo changed the preview: $count pixels of the picture's colour"
docked || fail "Edit ▸ Undo closed the panel"

# Tab commits what the field reads: the setting keeps 0.3 only if the field still reads 0.3.
key Tab
sleep 1
count_now
[ "$count" -lt $(( before / 10 )) ] \
  || fail "after Edit ▸ Undo and Tab the preview went back ($count pixels of the picture's colour): the field had gone back alone"
echo "field, slider and preview still agree on 0.3 after Edit ▸ Undo"
passed
