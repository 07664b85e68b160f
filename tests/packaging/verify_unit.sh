#!/usr/bin/env bash
# Checks the service unit with systemd's own verifier, in a throw-away root
# that holds the system's units, the unit's socket unit beside it and a
# stand-in for the server executable (the verifier insists that ExecStart
# names an executable file); and its exposure by systemd-analyze security.
# Exit 77 (skipped) when systemd-analyze is not installed.
set -euo pipefail
unit=$1
socket=${unit%.service}.socket
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed: skipped"; exit 77; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
name=$(basename "$unit")

verify() {
  mkdir -p "$root/etc/systemd/system" "$root/usr/lib/systemd"
  cp -r /usr/lib/systemd/system "$root/usr/lib/systemd/"
  cp "$1" "$root/etc/systemd/system/$name"
  cp "$socket" "$root/etc/systemd/system/"
  for exe in $(sed -n 's/^Exec[A-Za-z]*=\([^ ]*\).*/\1/p' "$1"); do
    mkdir -p "$root$(dirname "$exe")"
    printf '#!/bin/sh\n' > "$root$exe"
    chmod +x "$root$exe"
  done
  (cd "$root" && systemd-analyze verify --man=no --root="$root" "$name" 2>&1)
}

# The verifier must really read the file: a broken copy draws a complaint.
sed 's/^Type=.*/Type=broken/' "$unit" > "$root.broken"
if [ -z "$(verify "$root.broken")" ]; then
  rm -f "$root.broken"
  echo "systemd-analyze did not notice a broken unit: cannot check $name"
  exit 1
fi
rm -f "$root.broken"

output=$(verify "$unit") || { echo "$output"; exit 1; }
if [ -n "$output" ]; then
  echo "$output"
  exit 1
fi
echo "$name: systemd-analyze verify found nothing to complain about"

. "$(dirname "$0")/unit_checks.sh"
exposure=$(exposure_of "$unit")
echo "$name: exposure $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }' || { echo "exposure above 2.0"; exit 1; }
