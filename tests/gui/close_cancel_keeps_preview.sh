#!/usr/bin/env bash
# Cancel on the close question leaves a previewing panel as it was: with the Camera Raw panel
# docked and Exposure 0.3 brightening the preview, the window's close button and then Ctrl+W
# (closing the tab) each ask, and Cancel keeps the panel docked and the canvas brightened. The
# panel's own Cancel then brings the picture's colour back: it was the panel's preview.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
window_geometry "$window"
brighten_in_dock
echo "Exposure 0.3 brightened the preview"

close_window "$window" || fail "the close button could not be pressed"
question=$(question_window 10) || { tail -30 "$log"; fail "the close button asked nothing"; }
activate "$question"
key Escape
wait_closed '^Vellanor$' 5 "Cancel"
kill -0 "$app" 2>/dev/null || fail "Cancel ended the program"
docked || fail "Cancel on the window's close question closed the Camera Raw panel"
count_now
[ "$count" -lt $(( before / 10 )) ] \
  || fail "Cancel on the window's close question dropped the preview: $count pixels of the picture's colour"
echo "the close button, Cancel: the panel and its preview stay"

cancel_close_question ctrl+w "Ctrl+W with the panel docked" '^Untitled\*$'
docked || fail "Cancel on the tab's close question closed the Camera Raw panel"
count_now
[ "$count" -lt $(( before / 10 )) ] \
  || fail "Cancel on the tab's close question dropped the preview: $count pixels of the picture's colour"
echo "Ctrl+W, Cancel: the panel and its preview stay"

# The panel's Cancel (Escape in the panel) drops the preview: the panel goes and the canvas, wider
# now, shows at least as much of the picture's colour as before the panel brightened it.
click $(( win_x + win_width - 60 )) $(( win_y + 344 ))
key Escape
wait_dock no "Escape in the panel did not close it"
end=$(( SECONDS + 20 * time_factor ))
until count_now && [ "$count" -ge "$before" ]; do
  [ $SECONDS -lt $end ] || fail "after the panel's Cancel the canvas shows $count pixels of the picture's colour, fewer than $before"
  sleep 0.2
done
echo "the panel's Cancel: the picture's colour is back"
passed
