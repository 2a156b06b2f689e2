#!/bin/sh
# Makes the committed PNG sizes of the hicolor icon and the window icon vrel.ico from
# marrowin.svg (run from this folder after changing the drawing). Needs rsvg-convert
# (librsvg2-bin) and icotool (icoutils), both from Debian.
set -eu
cd "$(dirname "$0")"
for s in 16 24 32 48 64 128 256; do
    mkdir -p "hicolor/${s}x${s}/apps"
    rsvg-convert -w "$s" -h "$s" marrowin.svg -o "hicolor/${s}x${s}/apps/marrowin.png"
done
icotool -c -o ../vrel.ico hicolor/16x16/apps/marrowin.png hicolor/24x24/apps/marrowin.png \
    hicolor/32x32/apps/marrowin.png hicolor/48x48/apps/marrowin.png -r hicolor/256x256/apps/marrowin.png
