#!/usr/bin/env bash
# Renders every icon listed in icons.txt from its drawing in src/ into this
# folder. Run it after changing a drawing or the list, and commit the PNGs.
# Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"

while read -r file source width height colour; do
  [[ -z $file || $file == \#* ]] && continue
  [[ $colour == - ]] && colour=""
  sed "s/@FG@/$colour/g" "src/$source.svg" |
    rsvg-convert --width "$width" --height "$height" --format png --output "$file"
done < icons.txt
