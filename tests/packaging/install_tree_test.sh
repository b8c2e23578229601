#!/bin/sh
# Installs the build tree into a temporary prefix (`cmake --install --prefix`) and checks the layout
# a Linux desktop expects: the program, its read-only data, a valid desktop file and AppStream
# metainfo that point at each other, and the hicolor icons the desktop file names.
# Usage: install_tree_test.sh <build dir>   (leaves the prefix in place when TALEWICK_KEEP_PREFIX is set)
set -eu
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/talewick-prefix.XXXXXX")
[ -n "${TALEWICK_KEEP_PREFIX:-}" ] || trap 'rm -rf "$prefix"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"

[ -x "$prefix/bin/talewick-pro" ] || fail "bin/talewick-pro is missing or not executable"
for file in share/talewick-pro/talewick-catalogue.zlib share/talewick-pro/search_suggestions.txt \
            share/applications/talewick-pro.desktop share/metainfo/talewick-pro.metainfo.xml \
            share/icons/hicolor/scalable/apps/talewick-pro.svg share/doc/talewick-pro/copyright; do
  [ -s "$prefix/$file" ] || fail "$file is missing or empty"
done

desktop="$prefix/share/applications/talewick-pro.desktop"
metainfo="$prefix/share/metainfo/talewick-pro.metainfo.xml"
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the installed desktop file"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  for size in 16 24 32 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    [ -f "$png" ] || { fail "Icon=$icon has no ${size}x${size} PNG"; continue; }
    [ "$(identify -format '%w %h' "$png")" = "$size $size" ] || fail "$png is not $size x $size"
  done
fi
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the installed metainfo"
  grep -q '<launchable type="desktop-id">talewick-pro.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch talewick-pro.desktop"
  grep -q '<binary>talewick-pro</binary>' "$metainfo" || fail "the metainfo does not provide the binary"
fi

[ "$failed" -eq 0 ] && echo "PASS: the install tree in $prefix is complete"
exit "$failed"
