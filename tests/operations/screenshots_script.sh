#!/usr/bin/env bash
# scripts/monitor-screenshots.sh makes its four pictures (into a folder of
# this test's own); skipped without Chromium.
#   screenshots_script.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
[ -x /usr/bin/chromium ] || [ -x /usr/bin/chromium-browser ] || { echo "Chromium is not installed"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$source_dir/scripts/monitor-screenshots.sh" "$build_dir" "$out"
for name in monitor-pt-BR-desktop monitor-pt-BR-phone monitor-en-desktop monitor-en-phone; do
  file=$out/$name.png
  [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || { echo "$file is no PNG"; exit 1; }
done
echo "four screenshots made"
