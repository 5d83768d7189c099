#!/usr/bin/env bash
# Renders the PNG sizes of the program's icon from its SVG (rsvg-convert, Debian package librsvg2-bin).
# Run it after changing the SVG and commit the PNGs with it.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" example.tessora.bills.svg -o "example.tessora.bills-$size.png"
done
