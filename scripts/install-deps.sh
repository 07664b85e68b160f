#!/usr/bin/env bash
# Installs the Debian packages the project needs. Safe to run again: it
# only calls apt when something is missing.
#   scripts/install-deps.sh          everything: build, tests, sandbox
#   scripts/install-deps.sh build    only what building and packaging need;
#                                    none of these runs a service
set -euo pipefail

build=(
  build-essential cmake pkg-config python3 dpkg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpoco-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
  qt6-base-dev unixodbc-dev libsqlite3-dev libsystemd-dev ccache
)
# The tests' and the sandbox's tools, some of them services (PostgreSQL,
# Prometheus, HAProxy): for development machines, never a plant host.
tests=(
  openssl fonts-dejavu-core unixodbc sqlite3 libsqliteodbc
  postgresql odbc-postgresql prometheus
  curl xvfb xauth imagemagick nodejs
  chromium systemd haproxy strace reprepro gnupg
)
# npm fetches the API description's linter; a Node.js that carries its own
# npm (and conflicts with Debian's) needs nothing more.
command -v npm >/dev/null 2>&1 || tests+=(npm)
case ${1:-all} in
  build) packages=("${build[@]}") ;;
  all) packages=("${build[@]}" "${tests[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [build|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
