#!/usr/bin/env bash
# scripts/repository.sh with a throw-away key and a small package: apt, told
# only the repository's sources entry and its key (Signed-By), reads it and
# offers the package; with another key in Signed-By it refuses the repository.
# Usage: local_repository.sh SCRIPTS_DIR. Exit 77 (skipped) without reprepro or gpg.
set -euo pipefail
scripts=$1
command -v reprepro >/dev/null || { echo "reprepro is not installed: skipped"; exit 77; }
command -v gpg >/dev/null || { echo "gpg is not installed: skipped"; exit 77; }

work=$(mktemp -d)
export GNUPGHOME=$work/gnupg
cleanup() { gpgconf --kill all 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir -m 700 "$GNUPGHOME"
new_key() {
  gpg --batch --quiet --pinentry-mode loopback --passphrase "" --quick-gen-key "$1" ed25519 sign 1d 2>/dev/null
  gpg --batch --with-colons --list-secret-keys "$1" | awk -F: '$1 == "fpr" { print $10; exit }'
}
key=$(new_key "Molvanta test repository <repo@molvanta.test>")
other=$(new_key "Someone else <else@molvanta.test>")

mkdir -p "$work/pkg/DEBIAN"
printf 'Package: molvanta-repo-probe\nVersion: 1.2.3\nArchitecture: all\nSection: net\nPriority: optional\nMaintainer: t <t@t>\nDescription: probe\n' \
  > "$work/pkg/DEBIAN/control"
dpkg-deb --build --root-owner-group "$work/pkg" "$work/probe.deb" >/dev/null
MOLVANTA_REPO_KEY=$key "$scripts/repository.sh" "$work/repo" "$work/probe.deb"

# apt with nothing but this repository.
candidate() {
  local keyring=$1 state=$work/apt-$RANDOM
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/etc/sources.list.d" "$state/etc/preferences.d"
  printf 'Types: deb\nURIs: file:%s\nSuites: %s\nComponents: main\nSigned-By: %s\n' "$work/repo" \
    "$(. /etc/os-release && echo "$VERSION_CODENAME")" "$keyring" > "$state/etc/sources.list.d/molvanta.sources"
  : > "$state/status"
  local options=(-o "Dir::Etc::sourcelist=/dev/null" -o "Dir::Etc::sourceparts=$state/etc/sources.list.d"
                 -o "Dir::Etc::preferencesparts=$state/etc/preferences.d"
                 -o "Dir::State::lists=$state/lists" -o "Dir::State::status=$state/status" -o "Dir::Cache=$state/cache")
  apt-get "${options[@]}" update >"$state/update.log" 2>&1 || true
  apt-cache "${options[@]}" policy molvanta-repo-probe 2>/dev/null | sed -n 's/^ *Candidate: //p'
}
gpg --batch --export "$other" > "$work/other.gpg"
failed=0
[ "$(candidate "$work/repo/molvanta-archive-keyring.gpg")" = 1.2.3 ] ||
  { echo "apt does not offer the package with the repository's key"; failed=1; }
got=$(candidate "$work/other.gpg")
[ -z "$got" ] || [ "$got" = "(none)" ] || { echo "apt took the repository signed by another key: $got"; failed=1; }
[ $failed = 0 ] && echo "a signed repository that apt reads with its key alone"
exit $failed
