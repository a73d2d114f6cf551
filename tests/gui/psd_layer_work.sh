#!/usr/bin/env bash
# Photoshop files whose reading once grew with how their layers lie rather than with their pixels:
# a Normal folder of 3,000 one-pixel lines crossing on 3,000 x 3,000 (160 KB; over two minutes to
# compare with pass-through) is found within seconds to look the same drawn pass-through (opaque
# Normal lines at full opacity) and imports without a list; a type layer of 30,000 lines of text
# laid one over another (180 KB; 45 s to draw) lists its conversions within seconds, the note
# naming the work allowed, and imports; 4,999 folders each inside the next are refused at once
# with an alert naming the depth a document holds. The picture opened after each still comes in.
source "$(dirname "$0")/driver.sh"

"$python" -S "$gui_dir/make_costly_psd.py" "$root/folders.psd" folders 3000 3000 || fail "could not write folders.psd"
"$python" -S "$gui_dir/make_costly_psd.py" "$root/text.psd" text 1 1000 30000 || fail "could not write text.psd"
"$python" -S "$gui_dir/make_costly_psd.py" "$root/nested.psd" nested 4999 100 || fail "could not write nested.psd"
fixture_png after.png 64 48 "#20a040"

# Opens FILE and the picture after it; the conversions must be listed within 20 s, then FILE is
# imported with LAYERS layers and the picture follows.
listed_then_imported() {
  local file=$1 layers=$2
  start "$root/$file" "$root/after.png"
  window=$(find_window '^Untitled' 30) || fail "no main window"
  local began=$SECONDS
  logged "Photoshop conversions listed" 20 || { cat "$log"; fail "$file listed nothing within 20 s"; }
  echo "$file: listed in $(( SECONDS - began )) s"
  sleep 0.5
  sheet=$(find_active "Open “$file”?" 10) || fail "the conversion list of $file is not shown"
  shoot_window "$sheet"
  keep_shot "${file%.psd}" "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
  import_on_sheet "Open “$file”?" "imported a Photoshop file of $layers layers" 30 \
    || { cat "$log"; fail "$file was not imported"; }
  logged "imported .*after.png" 10 || { cat "$log"; fail "after.png did not follow $file"; }
  stop "$app"
  app=""
}

# Opens FILE and the picture after it; FILE must be imported with LAYERS layers within 20 s,
# without a list of conversions, and the picture follows.
imported_without_list() {
  local file=$1 layers=$2
  start "$root/$file" "$root/after.png"
  window=$(find_window '^Untitled' 30) || fail "no main window"
  local began=$SECONDS
  logged "imported a Photoshop file of $layers layers" 20 || { cat "$log"; fail "$file was not imported within 20 s"; }
  echo "$file: imported in $(( SECONDS - began )) s"
  logged "imported .*after.png" 10 || { cat "$log"; fail "after.png did not follow $file"; }
  ! grep -q "Photoshop conversions listed" "$log" || { cat "$log"; fail "$file listed conversions"; }
  stop "$app"
  app=""
}

imported_without_list folders.psd 3001
listed_then_imported text.psd 1

refused_then_next nested.psd after.png "more than 64 levels deep" nested
passed
