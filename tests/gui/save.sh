#!/usr/bin/env bash
# Saving: closing with unsaved changes asks first, Ctrl+S with a typed path saves a project, the
# saved window closes at once, the project opens again with the picture, and a later save keeps
# the files the user put into the project folder.
source "$(dirname "$0")/driver.sh"

start_with_picture

# Closing asks about the unsaved picture; Escape (Cancel) keeps the window.
cancel_close_question alt+F4 "closing the window" '^Untitled\*$'
echo "close question, Cancel: ok"

# Ctrl+S, a typed path and Return save the project; the window then shows its name.
activate "$window"
key ctrl+s
dialog=$(find_active "Save Project" 10) || fail "Ctrl+S showed no save dialog"
activate "$dialog"
key ctrl+a
type_text "$root/out/Saved.tavr"
key Return
find_window '^Saved$' 20 >/dev/null || fail "the window is not named 'Saved' after saving"
[ -f "$root/out/Saved.tavr/manifest.json" ] || fail "no project was written"
echo "save: ok"

# With nothing unsaved, closing the window ends the program at once.
activate "$window"
key alt+F4
expect_exit
echo "quit: ok"

# The user puts files of their own into the project folder; the project opens again, in a tab
# named after it, with the picture.
project="$root/out/Saved.tavr"
mkdir -p "$root/own" "$project/notes"
printf 'What this picture is for.\n' > "$root/own/README.txt"
printf -- '- warmer sky\n' > "$root/own/todo.txt"
fixture_png own/reference-photo.png 7 5 "#c83228"
cp "$root/own/README.txt" "$project/README.txt"
cp "$root/own/todo.txt" "$project/notes/todo.txt"
cp "$root/own/reference-photo.png" "$project/images/reference-photo.png"
start out/Saved.tavr
window=$(find_window '^Saved$' 30) || fail "the saved project did not open"
expect_picture "$window"
echo "reopen: ok"

# What the user keeps in the project folder stays, byte for byte, through the next save.
activate "$window"
key ctrl+i
find_window '^Saved\*$' 20 >/dev/null || fail "Invert left the project unchanged"
activate "$window"
key ctrl+s
find_window '^Saved$' 20 >/dev/null || { cat "$log"; fail "the window is not named 'Saved' after the second save"; }
cmp -s "$root/own/README.txt" "$project/README.txt" || fail "README.txt is gone or changed after the save"
cmp -s "$root/own/todo.txt" "$project/notes/todo.txt" || fail "notes/todo.txt is gone or changed after the save"
cmp -s "$root/own/reference-photo.png" "$project/images/reference-photo.png" \
  || fail "images/reference-photo.png is gone or changed after the save"
grep -q '"imageFile"' "$project/manifest.json" || fail "the saved manifest names no layer file"
activate "$window"
key alt+F4
expect_exit
echo "own files kept: ok"
passed
