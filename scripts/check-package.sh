#!/usr/bin/env bash
# Builds the package and checks it as Debian would: lintian, piuparts
# (install, remove, purge in a clean root), an upgrade from an older build
# that keeps the administrator's settings and restarts the service, the
# unit's exposure (systemd-analyze security, at most 2.0), and the installed
# server confined as the unit confines it (its user, umask, no
# capabilities) answering calls with no system call outside the unit's
# SystemCallFilter.
#   scripts/check-package.sh [BUILD_DIR]   (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=$(scripts/debian-mirror.sh "$release")

need=()
for p in lintian piuparts debootstrap; do command -v "$p" >/dev/null || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"
fi

work=$(mktemp -d)
root=$work/root
tracer=
server=
cleanup() {
  # strace detaches when it is stopped, so the server is stopped by itself.
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  [ -z "$tracer" ] || { kill "$tracer" 2>/dev/null; wait "$tracer" 2>/dev/null; } || true
  umount "$root/proc" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
older=$work/older.deb
cp "$(MOLVANTA_PACKAGE_VERSION=0.0.1 scripts/package.sh "$dir")" "$older"
deb=$(scripts/package.sh "$dir")
version=$(dpkg-deb -f "$deb" Version)
base=$(scripts/debian-root.sh "$release")

. tests/packaging/unit_checks.sh
step() { printf '\n== %s\n' "$*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

step "lintian"
lintian --fail-on error,warning --tag-display-limit 0 "$deb"

step "the server package needs no desktop"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
if grep -Eiq 'qt|libx11|libxcb|libgl|fonts' <<<"$depends"; then fail "it depends on a desktop library"; fi

step "piuparts: install, remove and purge in a clean $release root"
piuparts --basetgz "$base" --distribution "$release" --mirror "$mirror" --no-upgrade-test "$deb" > "$work/piuparts.log" 2>&1 ||
  { tail -60 "$work/piuparts.log"; fail "piuparts"; }
tail -1 "$work/piuparts.log"

step "upgrade from $(dpkg-deb -f "$older" Version) to $version in a clean root"
mkdir "$root"
tar -xzf "$base" -C "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
# Services are not started in the root: policy-rc.d records what the
# maintainer scripts ask of them, as if systemd ran.
mkdir -p "$root/run/systemd/system"
printf '#!/bin/sh\necho "$*" >> /var/log/service-actions\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
cp "$older" "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
in_root apt-get update -qq
in_root apt-get install -y -qq "/tmp/$(basename "$older")" </dev/null >/dev/null
in_root sed -i 's/^;Database=.*/Database=EDITED_BEFORE_UPGRADE/' /etc/molvanta/config.ini
in_root touch /var/lib/molvanta/kept-state
uid=$(in_root id -u molvanta)
in_root apt-get install -y -qq "/tmp/$(basename "$deb")" </dev/null >/dev/null
grep -q '^Database=EDITED_BEFORE_UPGRADE$' "$root/etc/molvanta/config.ini" || fail "the edited config.ini was replaced"
mode=$(in_root stat -c '%U:%G %a' /etc/molvanta/config.ini)
[ "$mode" = "root:molvanta 640" ] || fail "config.ini is $mode, not root:molvanta 640"
[ "$(in_root id -u molvanta)" = "$uid" ] || fail "the user molvanta changed"
[ -e "$root/var/lib/molvanta/kept-state" ] || fail "/var/lib/molvanta lost its state"
grep -q '^molvanta-server.service restart$' "$root/var/log/service-actions" ||
  fail "the service was not restarted: $(cat "$root/var/log/service-actions")"
[ "$(in_root dpkg-query -W -f '${Version}' molvanta-server)" = "$version" ] || fail "not upgraded"
echo "settings, user and state kept; the service was restarted"

step "systemd-analyze verify on the installed unit"
mkdir -p "$root/usr/lib/systemd"
cp -rn /usr/lib/systemd/system "$root/usr/lib/systemd/"
out=$(cd "$root" && systemd-analyze verify --man=no --root="$root" molvanta-server.service 2>&1) || fail "$out"
[ -z "$out" ] || fail "$out"
echo "the unit verifies"

step "the unit's exposure"
exposure=$(exposure_of "$root/lib/systemd/system/molvanta-server.service")
echo "systemd-analyze security: $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }' || fail "the unit's exposure $exposure is above 2.0"

step "the installed server, confined as the unit confines it, on a sandbox config.ini"
in_root apt-get install -y -qq strace </dev/null >/dev/null
data=/var/lib/molvanta/sandbox
in_root runuser -u molvanta -- mkdir "$data"
in_root runuser -u molvanta -- molvanta-sql --data "$data" --create --sample DEMO </dev/null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[Server]\nDatabase=DEMO\n[Database]\nEngine=embedded\nDataFolder=%s\n' "$data" > "$root$data/config.ini"
unit=$root/lib/systemd/system/molvanta-server.service
# chroot, env, sh and setpriv each execute the next in their place, so $! is
# strace, whose one child is the server.
chroot "$root" env -i PATH=/usr/sbin:/usr/bin sh -c "umask $(sed -n 's/^UMask=//p' "$unit") && exec \"\$@\"" sh \
  setpriv --reuid molvanta --regid molvanta --init-groups --bounding-set=-all --inh-caps=-all \
  strace -f -c -o /tmp/strace.txt \
  molvanta-server --headless --port "$port" --config "$data/config.ini" > "$work/server.log" 2>&1 &
tracer=$!
for _ in $(seq 100); do
  health=$(curl -fsS "http://127.0.0.1:$port/health" 2>/dev/null) && break
  sleep 0.1
done
[ -n "${health:-}" ] || { cat "$work/server.log"; fail "no answer on /health"; }
echo "$health"
grep -q "\"version\":\"$version\"" <<<"${health// /}" || fail "/health does not report $version"
server=$(ps -o pid= --ppid "$tracer" | tr -d " ")
[ "$(ps -o uid= -p "$server" | tr -d " ")" = "$(in_root id -u molvanta)" ] || fail "the server does not run as molvanta"
grep -q '^CapBnd:[[:space:]]*0*$' "/proc/$server/status" || fail "the server keeps capabilities"
auth="Authorization: Basic $(printf 'MOLVANTA:molvanta' | base64)"
status=$(curl -s -o /dev/null -w '%{http_code}' -H "$auth" "http://127.0.0.1:$port/api/rest/TRecursos/Pecuarista/1/x")
[ "$status" = 200 ] || fail "a REST call answered $status"
kill -HUP "$server"
sleep 0.5
curl -fsS -o /dev/null "http://127.0.0.1:$port/health" || fail "no answer after SIGHUP"
kill -TERM "$server"
wait "$tracer" || fail "the server did not stop cleanly: $(cat "$work/server.log")"
server=
outside=$(syscalls_outside_filter "$root/tmp/strace.txt" "$unit")
[ -z "$outside" ] || fail "system calls outside the unit's SystemCallFilter: $(echo $outside)"
echo "it served as molvanta without capabilities, and every system call is one the unit allows"
echo "package checks passed"
