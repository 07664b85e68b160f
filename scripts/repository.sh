#!/usr/bin/env bash
# Makes, or adds to, a signed apt repository of built packages, so that a
# plant with several hosts installs and upgrades with apt:
#   scripts/repository.sh REPO_DIR PACKAGE.deb...
# MOLVANTA_REPO_KEY names the signing key in this machine's gpg keyring (its
# fingerprint, see gpg --list-secret-keys); MOLVANTA_REPO_SUITE the suite
# (default: this machine's release). REPO_DIR/dists and REPO_DIR/pool are
# what the hosts read; REPO_DIR/molvanta-archive-keyring.gpg is the key
# they check it with.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: scripts/repository.sh REPO_DIR PACKAGE.deb..." >&2
  exit 2
fi
repo=$1
shift
key=${MOLVANTA_REPO_KEY:?set MOLVANTA_REPO_KEY to the fingerprint of the signing key (gpg --list-secret-keys)}
suite=${MOLVANTA_REPO_SUITE:-$(. /etc/os-release && echo "$VERSION_CODENAME")}

need=()
command -v reprepro >/dev/null || need+=(reprepro)
command -v gpg >/dev/null || need+=(gnupg)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}"
fi
gpg --batch --list-secret-keys "$key" >/dev/null 2>&1 || { echo "no secret key $key in this keyring" >&2; exit 1; }

mkdir -p "$repo/conf"
cat > "$repo/conf/distributions" <<CONF
Origin: Molvanta
Label: Molvanta
Codename: $suite
Architectures: $(dpkg --print-architecture)
Components: main
Description: Molvanta integration server
SignWith: $key
CONF
for deb in "$@"; do
  reprepro --basedir "$repo" includedeb "$suite" "$deb"
done
gpg --batch --yes --export "$key" > "$repo/molvanta-archive-keyring.gpg"
echo "$repo: suite $suite, component main, signed by $key"
