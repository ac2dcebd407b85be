#!/usr/bin/env bash
# Draws the account kit's main screens in a window on a virtual X server (the
# window tests of tests/host/kitscreens_window_test.cpp) and writes them, with
# their page, to docs/kit-screens/ and docs/kit-screens.md.
#
#   tools/kit-screens.sh [build folder, default build]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$root/docs/kit-screens
test_host=$build/tests/host/test_host

[ -x "$test_host" ] || { echo "kit-screens: build $test_host first" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "kit-screens: xvfb-run is not installed" >&2; exit 1; }

shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
VELMORA_KIT_SCREENSHOTS=$shots "$test_host" \
  --gtest_filter='KitScreensWindow.ButtonsStandOutOnWhiteScreens:KitScreensWindow.TermsAgreedByClicks' >/dev/null

mkdir -p "$out"
rm -f "$out"/*.png
cp "$shots"/*.png "$out"/

# Screen name (file stem), what it is.
screens=(
  "login-choice|The sign-in choice (list form), when more than one way to sign in is offered"
  "e-mail-login|The e-mail sign-in: the address first"
  "maker-login|The maker-account sign-in"
  "terms-agreement|The terms a first sign-in asks the player to agree to"
  "terms-list|The read-only list of the service's terms"
  "term-text|The text of one term"
  "web-page|A web page of the maker's (here empty)"
  "help-centre|The help centre's web page"
  "board|A notice or FAQ board"
  "twitter|Twitter's authorisation page"
  "plate|The platform menu (plate)"
  "customer-service|The customer-service page"
  "game-information|The game's information"
  "account-information|The player's account page"
  "coupon|The coupon entry"
  "share|The share sheet"
  "restore|The game-data restore"
)
{
  echo "# The account kit's screens"
  echo
  echo "What a player sees of the kit in the player's 320 x 480 window, drawn by the window tests (the pages here"
  echo "have no content from a server). Made by [tools/kit-screens.sh](../tools/kit-screens.sh); run it again after"
  echo "changing a screen."
  echo
  for entry in "${screens[@]}"; do
    stem=${entry%%|*}
    [ -f "$out/$stem.png" ] || continue
    echo "## ${entry#*|}"
    echo
    echo "![$stem](kit-screens/$stem.png)"
    echo
  done
} > "$root/docs/kit-screens.md"
echo "kit-screens: $(ls "$out" | wc -l) screens in docs/kit-screens/"
