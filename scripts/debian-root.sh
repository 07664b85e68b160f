#!/usr/bin/env bash
# Prints the path of a minimal Debian root as a tarball, made once with
# debootstrap and kept outside the clone, keyed by the release:
#   scripts/debian-root.sh [RELEASE]   (default: this machine's release)
# MOLVANTA_ROOT_CACHE names the cache folder (default /var/cache/molvanta-ci).
set -euo pipefail
release=${1:-$(. /etc/os-release && echo "$VERSION_CODENAME")}
mirror=$("$(dirname "$0")/debian-mirror.sh" "$release")
cache=${MOLVANTA_ROOT_CACHE:-/var/cache/molvanta-ci}
tarball=$cache/$release-minbase.tgz
if [ ! -s "$tarball" ]; then
  mkdir -p "$cache"
  work=$(mktemp -d "$cache/root.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  debootstrap --variant=minbase "$release" "$work/root" "$mirror" > "$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log" >&2; exit 1; }
  # Written aside and renamed, so an interrupted run leaves no half tarball.
  tar -C "$work/root" -czf "$work/root.tgz" .
  mv "$work/root.tgz" "$tarball"
fi
echo "$tarball"
