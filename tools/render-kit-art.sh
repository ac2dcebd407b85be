#!/usr/bin/env bash
# Renders the account kit's art from its SVG sources into the PNGs the player
# installs and finds (QVMobilePlatform/resources/images). The PNGs are kept in
# the tree, so building needs no renderer: run this after changing a source.
# Needs rsvg-convert (Debian: librsvg2-bin) and the DejaVu fonts.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
src=$root/QVMobilePlatform/resources/art-src
out=$root/QVMobilePlatform/resources/images

command -v rsvg-convert >/dev/null || { echo "$0: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 1; }

# Each source renders at its own size to the PNG of its name.
for svg in "$src"/*.svg; do
  name=$(basename "$svg" .svg)
  rsvg-convert "$svg" -o "$out/$name.png"
done

# The same drawing under another name at another size: name, source, width, height.
# The account information panel and the welcome toast show the sign-in icons at 40 x 40.
while read -r name source width height; do
  rsvg-convert -w "$width" -h "$height" "$src/$source.svg" -o "$out/$name.png"
done <<'TABLE'
btn_account_email_ btn_account_email 40 40
btn_account_facebook_ btn_account_facebook 40 40
btn_account_google_ btn_account_google 40 40
btn_account_guest_ btn_account_guest 40 40
btn_account_quarn_ btn_account_quarn 40 40
btn_account_twitter_ btn_account_twitter 40 40
TABLE
