#!/usr/bin/env bash
# Opening a camera raw file: the "Develop RAW" sheet comes up first, Return (Import, its default
# button) develops the file and it shows on the canvas as a picture; a second import of it
# dismissed with Escape adds nothing and reports nothing.
source "$(dirname "$0")/driver.sh"

# A uniform linear-sRGB file: 30 %, 10 % and 5 % of white in red, green and blue.
red=19661 green=6554 blue=3277
"$python" -S "$gui_dir/make_dng.py" "$root/shot.dng" 400 300 $red $green $blue || fail "could not write shot.dng"
# What the develop shows at its default boost of 1: the BT.709 curve of each linear value.
expected=$("$python" -S -c '
import sys
def bt709(v):
    v = min(v, 1.0)
    return 4.5 * v if v < 0.018 else 1.099 * v ** 0.45 - 0.099
print("#" + "".join("%02x" % round(255 * bt709(int(a) / 65535)) for a in sys.argv[1:]))
' $red $green $blue)
echo "expected colour: $expected"

start shot.dng
sheet=$(find_active "Develop RAW" 30) || { cat "$log"; fail "opening shot.dng showed no 'Develop RAW' sheet"; }
sleep 0.5 # the first preview
shoot_screen
keep_shot sheet "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
key Return

# The sheet closes once the file is developed, and the picture shows on the canvas.
end=$(( SECONDS + 20 * time_factor ))
while xdotool search --onlyvisible --name '^Develop RAW$' >/dev/null 2>&1; do
  [ $SECONDS -lt $end ] || fail "the 'Develop RAW' sheet is still open 20 s after Import"
  sleep 0.1
done
window=$(find_window '^Untitled\*$' 20) || fail "no window named 'Untitled*' after the import"
activate "$window"
window_geometry "$window"
canvas_end=$(( win_x + win_width - panel_width ))
cx=$(( (win_x + canvas_end) / 2 ))
cy=$(( win_y + win_height / 2 ))
points="$cx,$cy $(( cx - 60 )),$(( cy - 40 )) $(( cx + 60 )),$(( cy + 40 )) $(( cx - 60 )),$(( cy + 40 )) $(( cx + 60 )),$(( cy - 40 ))"
wait_screen_pixels 15 "$expected" 4 $points \
  || fail "the canvas does not show the developed colour $expected: $near is $(pixel ${near%,*} ${near#*,})"
grep -q "imported .*shot.dng 400 x 300" "$log" || { cat "$log"; fail "the log has no import of shot.dng"; }

# Again through File ▸ Import Images…, and Escape on the sheet: nothing is added, nothing reported.
import_file "$root/shot.dng"
sheet=$(find_active "Develop RAW" 15) || fail "importing shot.dng again showed no 'Develop RAW' sheet"
key Escape
end=$(( SECONDS + 10 * time_factor ))
while xdotool search --onlyvisible --name '^Develop RAW$' >/dev/null 2>&1; do
  [ $SECONDS -lt $end ] || fail "Escape left the 'Develop RAW' sheet open"
  sleep 0.1
done
sleep 1
xdotool search --onlyvisible --name "Import couldn’t finish" >/dev/null 2>&1 \
  && fail "dismissing the sheet reported an import error"
[ "$(grep -c "imported .*shot.dng" "$log")" -eq 1 ] || fail "dismissing the sheet imported the file"
grep -q "cannot develop" "$log" && { cat "$log"; fail "the log reports a failed develop"; }
echo "raw: ok"
passed
