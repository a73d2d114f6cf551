#!/usr/bin/env bash
# Runs one test executable with no access to the real user's settings or files:
# HOME, the XDG folders and TMPDIR all point into a fresh folder removed afterwards.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/vellanor-test.XXXXXX") || exit 1
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/tmp" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
       XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp" \
       QT_QPA_PLATFORM=offscreen
"$@"
