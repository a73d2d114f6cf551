#!/usr/bin/env bash
# A menu opened with the mouse and closed with Escape leaves the keyboard with the canvas, not
# with the menu bar: V then picks the Move tool and opens no menu (the menu bar, left waiting for
# a key, would open View). The same after the foreground swatch's colour picker has been opened
# and closed with Escape.
source "$(dirname "$0")/driver.sh"

start_on_picture
learn_rail

# Prints the id of a menu shown (a window of the program other than the main window; menus carry
# their name only where a search by name does not look), or nothing.
menu_shown() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | grep -vx "$window" | head -1; }
# The Edit menu (the menu bar's second title) by a click, Escape, then V over the picture; $1
# names what came before. Starts with the brush chosen.
edit_menu_escape_v() {
  local menu end=$(( SECONDS + 5 * time_factor ))
  click $(( win_x + 56 )) $(( win_y + 12 ))
  until menu=$(menu_shown) && [ -n "$menu" ]; do
    [ $SECONDS -lt $end ] || fail "a click on the Edit menu's title ($1) opened no menu"
    sleep 0.1
  done
  window_geometry "$menu"
  [ "$win_x" -gt $(( start_x + 20 )) ] || fail "the click opened the File menu, not the Edit menu ($1)"
  window_geometry "$window"
  move "${middle%,*}" "${middle#*,}"
  key Escape
  end=$(( SECONDS + 5 * time_factor ))
  while [ -n "$(menu_shown)" ]; do
    [ $SECONDS -lt $end ] || fail "Escape left the Edit menu open ($1)"
    sleep 0.1
  done
  key v
  expect_checked "$move_top" "V after the Edit menu was opened with the mouse and closed with Escape ($1) did not pick the Move tool"
  sleep 0.5
  [ -z "$(menu_shown)" ] || fail "V after the Edit menu was closed with Escape ($1) opened a menu"
}
start_x=$win_x
middle=$(at 50 50)

# 1. The Edit menu, straight away.
edit_menu_escape_v "at the start"
echo "Edit menu by the mouse, Escape: V picked the Move tool and opened no menu"

# 2. The foreground swatch's colour picker, closed with Escape; then the brush, and the Edit menu.
picker_round_trip Foreground
key b
expect_checked "$brush_top" "B after the colour picker closed did not pick the brush"
edit_menu_escape_v "after the colour picker"
echo "colour picker, then the Edit menu by the mouse, Escape: V picked the Move tool and opened no menu"
passed
