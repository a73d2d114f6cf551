#!/usr/bin/env bash
# Filter ▸ Last Filter (Ctrl+Meta+F) with no filter applied yet: the item is disabled, so the
# key leaves the picture and its history as they were and the program keeps running.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
expect_picture "$window"
key ctrl+super+f
sleep 0.5
expect_picture "$window"
grep -q "a background render failed" "$log" && fail "a filter ran: $(tail -3 "$log")"
key ctrl+super+f
sleep 0.3
expect_picture "$window"
echo "last filter with nothing to repeat: ok"
passed
