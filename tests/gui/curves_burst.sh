#!/usr/bin/env bash
# Invert and Curves in a quick burst of keys (Ctrl+I, Ctrl+M, Ctrl+I): whatever of it runs, the
# canvas under the open Curves panel previews the document as it is, with the panel's settings
# (at first the straight curve: no change). Escape closes the panel, and the canvas then shows the
# document: the same colour as under the panel, the picture's or its opposite.
source "$(dirname "$0")/driver.sh"

start_on_picture
opposite="#d78737"
# Corners of the picture, clear of the panel in the middle.
points=("$(( left + 30 )),$(( top + 30 ))" "$(( right - 30 )),$(( top + 30 ))" "$(( left + 30 )),$(( bottom - 30 ))" \
  "$(( right - 30 )),$(( bottom - 30 ))")
probe_x=$(( left + 30 )) probe_y=$(( top + 30 ))

key ctrl+i ctrl+m ctrl+i
if ! panel=$(find_window '^Curves$' 5); then
  # Ctrl+M came while the invert ran: the user presses it again.
  activate "$window"
  key ctrl+m ctrl+i
  panel=$(find_window '^Curves$' 10) || fail "Ctrl+M opened no panel named 'Curves'"
fi
sleep 1.5
shoot_screen
under=$(pixel "$probe_x" "$probe_y")
colours_near "$under" "$colour" 2 || colours_near "$under" "$opposite" 2 \
  || fail "under the Curves panel the canvas shows $under"
pixels_near "$under" 2 "${points[@]}" || fail "the preview under the panel is not one colour: $near"
echo "under the panel the canvas shows $under"

activate "$panel"
key Escape
wait_closed '^Curves$' 10 Escape
activate "$window"
sleep 0.5
wait_screen_pixels 10 "$under" 2 "${points[@]}" \
  || fail "the document shows $(pixel "$probe_x" "$probe_y") where the Curves preview showed $under ($near)"
echo "the document is what the panel previewed"
passed
