#!/usr/bin/env bash
# Renders the program's icon (app/desktop/icons/velmoran.svg) at the sizes
# that desktops still ask for as bitmaps, into app/desktop/icons/velmoran-<N>.png,
# with rsvg-convert (Debian's librsvg2-bin). Run it after changing the SVG and
# commit the PNGs; the build installs them as they are.
set -euo pipefail
cd "$(dirname "$0")/../app/desktop/icons"

for size in 16 24 32 48 64 128 256; do
  rsvg-convert --width "${size}" --height "${size}" --output "velmoran-${size}.png" velmoran.svg
done
