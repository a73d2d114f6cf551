#!/usr/bin/env bash
# The keyboard is back with the canvas once a dialog has closed, however it closed: after File ▸
# Open Project… (Ctrl+O) is cancelled with Escape, B picks the brush and Space held turns a drag
# into a pan (nothing painted); the same after Ctrl+W's question about the unsaved picture is
# cancelled; after the background swatch's colour picker closes with Escape, V picks the Move
# tool and Space opens no picker.
source "$(dirname "$0")/driver.sh"

start_on_picture
learn_rail
key v
expect_checked "$move_top" "V on the canvas did not pick the Move tool"

back_in_window() { back_in 'Untitled*' "$1"; }

# 1. Ctrl+O, then Escape in the folder dialog.
key ctrl+o
find_active "Open Project" 10 >/dev/null || fail "Ctrl+O showed no 'Open Project' dialog"
key Escape
wait_closed "^Open Project$" 5 "Escape"
back_in_window "Escape in the Open Project dialog"
key b
expect_checked "$brush_top" "B after Ctrl+O and Escape did not pick the brush"
expect_space_pans 120 "Ctrl+O and Escape"
echo "Ctrl+O, Escape: B picked the brush, Space and a drag panned"

# 2. Ctrl+W on the unsaved picture, then Cancel (Escape) in the question.
key v
expect_checked "$move_top" "V did not pick the Move tool"
key ctrl+w
find_other_active 10 >/dev/null || fail "Ctrl+W on the unsaved picture asked nothing"
key Escape
back_in_window "Cancel in the question"
key b
expect_checked "$brush_top" "B after Ctrl+W and Cancel did not pick the brush"
expect_space_pans -120 "Ctrl+W and Cancel"
echo "Ctrl+W, Cancel: B picked the brush, Space and a drag panned"

# 3. The background swatch (right of and below the black foreground one): its picker opens,
# Escape closes it, V picks the Move tool and Space opens nothing.
picker_round_trip Background
key v
expect_checked "$move_top" "V after the colour picker closed did not pick the Move tool"
key space
sleep 0.5
xdotool search --onlyvisible --name "^Color Picker" >/dev/null 2>&1 && fail "Space after the picker closed opened one"
key b
expect_checked "$brush_top" "B after the colour picker closed did not pick the brush"
expect_space_pans 120 "the colour picker"
echo "background swatch, Escape: V picked the Move tool, Space opened nothing, then panned"
passed
