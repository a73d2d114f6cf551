#!/usr/bin/env bash
# Closing the window while a large picture is still being read: the window does not wait for the
# read. It closes at once, the log says the import was given up, and the program ends within a
# few seconds although the read has not ended.
source "$(dirname "$0")/driver.sh"

fixture_png big.png 12000 12000 "$colour"
start
window=$(find_window '^Untitled$' 30) || fail "no window named 'Untitled' within 30 s"
activate "$window"
import_file "$root/big.png"
end=$(( SECONDS + 10 * time_factor ))
until xdotool search --onlyvisible --name '^Untitled$' getwindowname 2>/dev/null | grep -q . \
  && [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ]; do
  [ $SECONDS -lt $end ] || fail "the import dialog did not go"
  sleep 0.1
done
grep -q "imported .*big.png" "$log" && skip "the picture was read before the window could be closed"

key alt+F4
end=$(( SECONDS + 5 * time_factor ))
while kill -0 "$app" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.1; done
kill -0 "$app" 2>/dev/null && { cat "$log"; fail "the program still runs 5 s after its window was closed during a read"; }
grep -q "imported .*big.png" "$log" && skip "the picture was read before the window closed"
grep -q "the imports under way are given up" "$log" || { cat "$log"; fail "the log does not say the import was given up"; }
wait "$app"
status=$?
app=""
[ $status -eq 0 ] || fail "the program ended with $status"
echo "closed during a read: ok"
passed
