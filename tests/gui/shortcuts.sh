#!/usr/bin/env bash
# Reassigning a shortcut: Ctrl+F, "keyboard" and Return open the "Keyboard Shortcuts" panel;
# searching "brush tool", recording K on its row and Return save it. Then K in the layers list
# picks the brush (a drag paints black) while B no longer does.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
window_geometry "$window"
canvas_end=$(( win_x + win_width - panel_width ))
open_palette
type_text "keyboard"
sleep 0.3
key Return
sheet=$(find_window '^Keyboard Shortcuts$' 10) || fail "no window 'Keyboard Shortcuts' appeared"
activate "$sheet"
# The search field has the focus; the one row left is the brush tool's, whose recorder is next
# in the focus chain.
type_text "brush tool"
sleep 0.2
key Tab space
sleep 0.2
key k
sleep 0.2
key Return
end=$(( SECONDS + 10 * time_factor ))
while xdotool search --onlyvisible --name '^Keyboard Shortcuts$' >/dev/null 2>&1; do
  [ $SECONDS -lt $end ] || { shoot_screen; fail "Return did not save and close the sheet"; }
  sleep 0.1
done
grep -rq "Brush tool" "$XDG_CONFIG_HOME" || { shoot_screen; fail "no stored shortcut names the brush tool"; }

activate "$window"
shoot_screen
read -r before left top right bottom <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
read -r thumb thumb_left thumb_top thumb_right thumb_bottom \
  <<<"$(colour_area "$colour" "$canvas_end" $(( win_x + win_width )))"
[ "$thumb" -gt 0 ] || fail "the layers panel shows no thumbnail of the picture"
at() { echo "$(( left + (right - left) * $1 / 100 )),$(( top + (bottom - top) * $2 / 100 ))"; }

# B was given away: the Move tool stays, and a drag moves the picture instead of painting.
click $(( (thumb_left + thumb_right) / 2 )) $(( (thumb_top + thumb_bottom) / 2 ))
key v b d
sleep 0.3
drag "$(at 30 30)" "$(at 40 30)" "$(at 50 30)"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
sleep 0.5
shoot_screen
pixels_near "#000000" 40 "$(at 40 30)" && fail "B still picked the brush"
key ctrl+z
sleep 0.3

click $(( (thumb_left + thumb_right) / 2 )) $(( (thumb_top + thumb_bottom) / 2 ))
key k d
sleep 0.3
shoot_screen
read -r before left top right bottom <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
drag "$(at 20 50)" "$(at 35 50)" "$(at 50 50)" "$(at 65 50)" "$(at 80 50)"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
wait_screen_pixels 5 "#000000" 40 "$(at 35 50)" "$(at 50 50)" "$(at 65 50)" || fail "K did not pick the brush: $near"
echo "keyboard shortcuts: ok"
passed
