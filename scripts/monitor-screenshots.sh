#!/usr/bin/env bash
# The monitor page in both languages at a desktop's and a phone's width, as
# the pictures of docs/operating.md: the page test that opens them in
# Chromium saves its screenshots, then ImageMagick makes them small.
#   scripts/monitor-screenshots.sh [BUILD_DIR [OUT_DIR]]   (build, docs/images)
# BUILD_DIR must hold a built web_monitor_test (scripts/build.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-docs/images}
names=(monitor-pt-BR-desktop monitor-pt-BR-phone monitor-en-desktop monitor-en-phone)

mkdir -p "$out"
out=$(cd "$out" && pwd)
for name in "${names[@]}"; do rm -f "$out/$name.png"; done
MOLVANTA_SCREENSHOTS=$out "$build/bin/web_monitor_test" \
  --gtest_filter=MonitorPage.BothLanguagesAtDesktopAndPhoneWidths --gtest_brief=1 >&2
for name in "${names[@]}"; do
  file=$out/$name.png
  [ -s "$file" ] || { echo "No $file: is Chromium installed (scripts/install-deps.sh)?" >&2; exit 1; }
  # A palette of 64 colours keeps the text sharp at a third of the size.
  if command -v convert >/dev/null; then convert "$file" -strip +dither -colors 64 "PNG8:$file"; fi
done
echo "Screenshots in $out: ${names[*]/%/.png}"
