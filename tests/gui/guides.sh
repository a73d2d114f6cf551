#!/usr/bin/env bash
# Rulers, guides and the pixel grid: Ctrl+R shows the rulers, dark grey strips above and left of
# the canvas; a drag from the top ruler 100 pixels into the canvas makes a guide, the last step
# in the history, drawn as a cyan row across the picture, so that Ctrl+Z takes it away and leaves
# the picture; zoomed in to 800 % the picture shows the pixel grid, a grey line every 8 pixels.
source "$(dirname "$0")/driver.sh"

ruler="#333333"
start_with_picture
activate "$window"
window_geometry "$window"
canvas_end=$(( win_x + win_width - panel_width ))

# The picture on the screen: sets count, left, top, right and bottom.
find_picture() {
  shoot_screen
  read -r count left top right bottom <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
  [ "$count" -ge 100000 ] || fail "the canvas shows $count pixels of the picture's colour"
}
# How many of the colours given after $1 are $1.
count_of() {
  local wanted=$1 n=0 c
  shift
  for c in "$@"; do [ "$c" = "$wanted" ] && n=$(( n + 1 )); done
  echo "$n"
}

find_picture
x=$(( (left + right) / 2 ))
mid=$(( (top + bottom) / 2 ))
above=($(column_colours "$x" $(( top - 60 )) "$top"))
[ "$(count_of "$ruler" "${above[@]}")" -eq 0 ] || fail "a ruler shows before Ctrl+R"

key ctrl+r
sleep 0.5
find_picture
# The top ruler: the lowest rows of its grey above the picture, 18 pixels high; the left one the
# same, left of it.
above=($(column_colours "$x" $(( top - 80 )) "$top"))
ruler_y=""
for (( i = ${#above[@]} - 1; i >= 0; i-- )); do
  [ "${above[i]}" = "$ruler" ] && { ruler_y=$(( top - 80 + i )); break; }
done
[ -n "$ruler_y" ] || fail "no ruler above the picture after Ctrl+R: ${above[*]}"
strip=($(row_colours $(( ruler_y - 4 )) "$left" "$right"))
grey=$(count_of "$ruler" "${strip[@]}")
[ $(( grey * 10 )) -ge $(( ${#strip[@]} * 7 )) ] \
  || fail "the top ruler is $grey of ${#strip[@]} pixels $ruler"
beside=($(row_colours "$mid" $(( left - 80 )) "$left"))
ruler_x=""
for (( i = ${#beside[@]} - 1; i >= 0; i-- )); do
  [ "${beside[i]}" = "$ruler" ] && { ruler_x=$(( left - 80 + i )); break; }
done
[ -n "$ruler_x" ] || fail "no ruler left of the picture after Ctrl+R: ${beside[*]}"
echo "rulers shown: the top one reaches down to row $ruler_y, the left one to column $ruler_x"

# A guide dragged out of the top ruler, 100 pixels down.
pictures=$count
y=$(( ruler_y - 4 ))
drag "$x,$y" "$x,$(( y + 10 ))" "$x,$(( y + 40 ))" "$x,$(( y + 70 ))" "$x,$(( y + 100 ))" "$x,$(( y + 100 ))"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
sleep 0.5
# The most cyan of the rows around where the drag ended: sets $guide_y and $cyan_row (how many
# of its pixels across the picture the guide's cyan tints: green well above the picture's 0x78,
# red no higher than its 0x28; a line between two pixel rows tints both by half), from a new
# screenshot.
cyan_rows() {
  shoot_screen
  guide_y="" cyan_row=0
  local row c n
  for (( row = y + 96; row <= y + 104; row++ )); do
    n=0
    for c in $(row_colours "$row" "$left" "$right"); do
      [ $(( 16#${c:3:2} )) -ge 160 ] && [ $(( 16#${c:1:2} )) -le 40 ] && n=$(( n + 1 ))
    done
    [ "$n" -gt "$cyan_row" ] && { cyan_row=$n; guide_y=$row; }
  done
  return 0
}
cyan_rows
width=$(( right - left ))
[ $(( cyan_row * 10 )) -ge $(( width * 9 )) ] \
  || fail "no guide drawn where the drag ended: the most cyan row near $(( y + 100 )) has $cyan_row of $width pixels"
echo "guide drawn as a cyan row at $guide_y"
key ctrl+z
sleep 0.5
find_picture
[ "$count" -eq "$pictures" ] || fail "Ctrl+Z after the drag took away the picture, not a guide"
guide_row=($(row_colours "$guide_y" "$left" "$right"))
[ "$(count_of "$colour" "${guide_row[@]}")" -eq "${#guide_row[@]}" ] || fail "the guide's row stays after Ctrl+Z"
echo "guide made and undone"

# The pixel grid at 800 %: Ctrl+1 for 100 %, then Ctrl+= up the zoom steps 125, 150, 200, 300,
# 400, 500, 600 and 800 %.
key ctrl+1
for step in 1 2 3 4 5 6 7 8; do
  key ctrl+equal
done
sleep 0.5
shoot_screen
picture_row=()
for row in 0 3; do
  picture_row=($(row_colours $(( win_y + win_height / 2 + row )) $(( win_x + 300 )) $(( win_x + 364 ))))
  [ "$(count_of "$colour" "${picture_row[@]}")" -ge 32 ] && break
done
lines=()
for i in "${!picture_row[@]}"; do
  [ "${picture_row[i]}" = "$colour" ] || lines+=("$i")
done
[ "${#lines[@]}" -ge 8 ] || fail "the picture shows no pixel grid at 800 %: ${picture_row[*]}"
phase=$(( lines[0] % 8 ))
for i in "${lines[@]}"; do
  offset=$(( (i - phase + 8) % 8 ))
  [ "$offset" -le 1 ] || fail "the grid's columns are not 8 pixels apart: ${lines[*]}"
done
echo "pixel grid: ${#lines[@]} of 64 pixels on grid lines"
passed
