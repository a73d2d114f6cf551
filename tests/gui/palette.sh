#!/usr/bin/env bash
# The command palette: Ctrl+F opens it over the picture, typing "new blank" and Return runs
# Layer ▸ New Blank Layer after the popup has closed, and the log names the command run.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
open_palette
type_text "new blank"
sleep 0.3
shoot_screen
key Return
end=$(( SECONDS + 10 * time_factor ))
until grep -q 'palette runs "Layer › New Blank Layer"' "$log"; do
  [ $SECONDS -lt $end ] || { cat "$log"; fail "Return ran no command from the palette"; }
  sleep 0.1
done
echo "palette: ok"
passed
