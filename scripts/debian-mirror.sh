#!/usr/bin/env bash
# Prints the Debian mirror the package scripts use: MOLVANTA_DEBIAN_MIRROR,
# or the one this machine's apt sources name for its release.
#   scripts/debian-mirror.sh [RELEASE]   (default: this machine's release)
set -euo pipefail
if [ -n "${MOLVANTA_DEBIAN_MIRROR:-}" ]; then echo "$MOLVANTA_DEBIAN_MIRROR"; exit 0; fi
release=${1:-$(. /etc/os-release && echo "$VERSION_CODENAME")}

# One "URI SUITES..." line per source, from both apt source formats.
sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\)[[:space:]]\+\([^[:space:]]\+\).*/\2 \3/p' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && awk '
      /^[[:space:]]*$/ { if (uri != "" && deb) print uri, suites; uri = ""; suites = ""; deb = 0; next }
      tolower($1) == "types:" { deb = / deb( |$)/ }
      tolower($1) == "uris:" { uri = $2 }
      tolower($1) == "suites:" { $1 = ""; suites = $0 }
      END { if (uri != "" && deb) print uri, suites }' "$f"
  done
}

mirror=$(sources | awk -v release="$release" '{ for (i = 2; i <= NF; i++) if ($i == release) { print $1; exit } }')
[ -n "$mirror" ] || { echo "no apt source for $release: set MOLVANTA_DEBIAN_MIRROR" >&2; exit 1; }
echo "${mirror%/}"
