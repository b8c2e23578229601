#!/bin/sh
# Renders the hicolor PNG sizes of the application icon from talewick-pro.svg (needs rsvg-convert,
# package librsvg2-bin). Run it after editing the SVG and commit the PNGs it writes.
set -eu
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" -o "hicolor/${size}x${size}/apps/talewick-pro.png" talewick-pro.svg
done
