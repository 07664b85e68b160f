#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: it
# only calls apt when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libpoco-dev libcurl4-openssl-dev libssl-dev openssl nlohmann-json3-dev
  qt6-base-dev fonts-dejavu-core
  unixodbc unixodbc-dev libsqlite3-dev sqlite3 libsqliteodbc
  postgresql odbc-postgresql prometheus
  curl xvfb xauth imagemagick nodejs
  chromium systemd haproxy
)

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
