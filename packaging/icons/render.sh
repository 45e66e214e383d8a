#!/usr/bin/env bash
# Renders the hicolor PNGs from the drawings: 32 px from the program's own pixel-art icon,
# the larger sizes from the scalable one. Run after changing either; the PNGs are committed
# so that building the package needs neither tool. Needs librsvg2-bin and imagemagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
convert "$here/../../app/video.xpm" -strip "$here/video-32.png"
for size in 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$here/video.svg" -o "$here/video-$size.png"
done
