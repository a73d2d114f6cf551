#!/usr/bin/env bash
# The type bar: while "Hi" is typed on the picture, a click in the size field, 144 and Return make
# the glyphs at least 1.8 times as tall; faces hovered in the open face list show on the text, and
# Escape puts the text back as it was.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer d t
click_x=$(( left + (right - left) / 4 ))
click $click_x $(( top + (bottom - top) / 2 ))
sleep 0.3
type_text "Hi"

# Sets $glyph_height and $glyph_count from the black pixels of every tenth column right of the
# click, on the picture, in a new screenshot. The height is the second tallest of the columns' black
# spans: the stems of "Hi" give at least two of the glyphs' height, while the text cursor, as tall
# as a line and shown just after typing, gives at most one.
glyphs() {
  shoot_screen
  glyph_count=0
  local x column y colour first last tallest=0 second=0 span
  for (( x = click_x; x < right && x < click_x + 400; x += 10 )); do
    column=$(column_colours $x $top $bottom)
    y=$top first=-1 last=-1
    for colour in $column; do
      if [ "$colour" = "#000000" ]; then
        glyph_count=$(( glyph_count + 1 ))
        [ $first -ge 0 ] || first=$y
        last=$y
      fi
      y=$(( y + 1 ))
    done
    [ $first -ge 0 ] || continue
    span=$(( last - first + 1 ))
    if [ $span -ge $tallest ]; then
      second=$tallest tallest=$span
    elif [ $span -gt $second ]; then
      second=$span
    fi
  done
  glyph_height=$second
}
# The count of black pixels right of the click in a new screenshot (the black outside the window
# adds the same number to every count).
black_now() {
  shoot_screen
  read -r black _ <<<"$(colour_area "#000000" "$click_x" "$right")"
}
end=$(( SECONDS + 5 * time_factor ))
until glyphs && [ $glyph_count -gt 50 ]; do
  [ $SECONDS -lt $end ] || fail "typing showed no glyphs on the picture"
  sleep 0.2
done
typed_height=$glyph_height
echo "glyphs while typing: $typed_height pixels tall"

find_type_size
click $size_x $bar_y
sleep 0.2
key ctrl+a
type_text "144"
key Return
end=$(( SECONDS + 5 * time_factor ))
until glyphs && [ $(( glyph_height * 10 )) -ge $(( typed_height * 18 )) ]; do
  [ $SECONDS -lt $end ] || fail "after size 144 the glyphs are $glyph_height pixels tall, $typed_height before"
  sleep 0.2
done
# Return hands the keyboard back to the text, whose cursor then shows: measured once it does.
sleep 0.5
glyphs
sized_height=$glyph_height sized_count=$glyph_count
black_now
sized_black=$black
echo "glyphs at size 144: $sized_height pixels tall"

# The face picker lies left of the size field; its list opens over the bar.
click $(( size_x - 150 )) $bar_y
sleep 0.5
changed=""
for step in 1 2 3 4 5 6; do
  move $(( size_x - 150 )) $(( bar_y + 25 * step ))
  sleep 0.3
  black_now
  if [ "$black" -ne "$sized_black" ]; then changed=yes; break; fi
done
[ -n "$changed" ] || fail "hovering faces in the open list left the glyphs as they were"
key Escape
end=$(( SECONDS + 5 * time_factor ))
until glyphs && [ $glyph_count -eq $sized_count ] && [ $glyph_height -eq $sized_height ]; do
  [ $SECONDS -lt $end ] || fail "after Escape the glyphs are $glyph_height pixels tall ($glyph_count sampled), $sized_height ($sized_count) before the list opened"
  sleep 0.2
done
echo "type bar: size and face preview: ok"
passed
