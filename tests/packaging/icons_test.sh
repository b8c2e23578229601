#!/bin/sh
# Checks the committed hicolor PNGs of the application icon: each has its size, an alpha channel,
# and still shows the SVG (a fresh rendering differs in at most 2 % of the pixels, which tolerates
# another librsvg's anti-aliasing but not an SVG edited without running render-icons.sh).
# Usage: icons_test.sh <source dir>
set -eu
icons="$1/packaging/icons"
work=$(mktemp -d "${TMPDIR:-/tmp}/talewick-icons.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
for size in 16 24 32 48 64 128 256; do
  png="$icons/hicolor/${size}x${size}/apps/talewick-pro.png"
  if [ ! -f "$png" ]; then
    echo "FAIL: $png is missing"; failed=1; continue
  fi
  geometry=$(identify -format '%w %h %A' "$png")
  case "$geometry" in
    "$size $size True" | "$size $size Blend") ;;
    *) echo "FAIL: $png is '$geometry', expected $size x $size with alpha"; failed=1; continue ;;
  esac
  rsvg-convert -w "$size" -h "$size" -o "$work/$size.png" "$icons/talewick-pro.svg"
  differing=$(compare -metric AE -fuzz 10% "$work/$size.png" "$png" null: 2>&1 || true)
  allowed=$((size * size / 50 + 1))
  if [ "${differing%%[!0-9]*}" != "$differing" ] || [ "$differing" -gt "$allowed" ]; then
    echo "FAIL: $png differs from the SVG in $differing pixels (allowed $allowed); run packaging/icons/render-icons.sh"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "PASS: the icon PNGs match talewick-pro.svg"
exit "$failed"
