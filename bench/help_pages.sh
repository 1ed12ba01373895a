#!/bin/sh
# The built help pages checked as a browser sees them: the link and chain
# check of tools/player/check_help_pages.py with `xmllint --html --noout` over
# every page (Debian package libxml2-utils), then, when Chromium is installed,
# headless screenshots of each language's index and of one other page, for
# review.
# Usage: bench/help_pages.sh [DOCS_FOLDER [SHOTS_FOLDER]]
#   DOCS_FOLDER  the staged "Docs" (default build/test/app/Cavelo Player/Docs)
#   SHOTS_FOLDER where the screenshots go (default a new folder under /tmp)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
docs=${1:-"$here/build/test/app/Cavelo Player/Docs"}
shots=${2:-$(mktemp -d /tmp/help-pages.XXXXXX)}
command -v xmllint > /dev/null || { echo "xmllint is missing (apt-get install libxml2-utils)"; exit 77; }
python3 "$here/tools/player/check_help_pages.py" "$docs" --xmllint
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "no Chromium: no screenshots"
  exit 0
fi
mkdir -p "$shots"
for page in english/index.htm english/keys.htm francais/index.htm francais/controlbar.htm; do
  out="$shots/$(echo "$page" | tr / -).png"
  timeout 60 "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1100,900 \
    --user-data-dir="$shots/profile" --screenshot="$out" "file://$docs/$page" > /dev/null 2>&1
  [ -s "$out" ] || { echo "no screenshot of $page"; exit 1; }
  echo "$out"
done
rm -rf "$shots/profile"
