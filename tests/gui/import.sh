#!/usr/bin/env bash
# Importing into the open picture: File ▸ "Import Images…" by keyboard opens a file dialog, and
# choosing a second picture adds it as a layer that shows on the canvas.
source "$(dirname "$0")/driver.sh"

start_with_picture
fixture_png second.png 120 90 "#d03020"

# Alt+F opens the File menu on its first item; Import Images is the fourth.
activate "$window"
dialog=$(open_import_dialog) || fail "File ▸ Import Images… opened no file dialog"
echo "import dialog: $(xdotool getwindowname "$dialog")"
activate "$dialog"
key ctrl+a
type_text "$root/second.png"
key Return

# The second picture shows on the canvas, over the first.
window_geometry "$window"
end=$(( SECONDS + 15 * time_factor ))
while :; do
  shoot_screen
  read -r count _ <<<"$(colour_area "#d03020" "$win_x" $(( win_x + win_width - panel_width )))"
  [ "$count" -ge 5000 ] && break
  [ $SECONDS -lt $end ] || fail "the imported picture does not show on the canvas ($count pixels)"
  sleep 0.2
done
read -r count _ <<<"$(colour_area "$colour" "$win_x" $(( win_x + win_width - panel_width )))"
[ "$count" -ge 60000 ] || fail "the first picture is gone from the canvas ($count pixels)"
echo "import: ok"
passed
