#!/usr/bin/env bash
# The server confined as the packaged unit confines it, as far as a host
# without systemd as its first process can: the unit's umask, no
# capabilities, an unprivileged user (nobody here; molvanta in
# scripts/check-package.sh). While it serves sandbox calls, a refusal, a
# reload and a stop, every system call it makes (strace -f -c) must be one
# the unit's SystemCallFilter= allows; a call outside names itself.
# Usage: confined_server.sh SERVER_EXE MOLVANTA_SQL_EXE UNIT. Exit 77
# (skipped) without strace or systemd-analyze.
set -euo pipefail
exe=$1
sql=$2
unit=$3
here=$(dirname "$0")
command -v strace >/dev/null || { echo "strace is not installed: skipped"; exit 77; }
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed: skipped"; exit 77; }
. "$here/unit_checks.sh"

. "$here/start_on_free_port.sh"

printf '[Server]\nDatabase=DEMO\n[Database]\nEngine=embedded\nDataFolder=%s\n' "$work" > "$work/config.ini"
"$sql" --data "$work" --create --sample DEMO </dev/null >/dev/null
as_user=()
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$work"
  chown -R nobody:nogroup "$work"
  as_user=(setpriv --reuid nobody --regid nogroup --clear-groups --bounding-set=-all --inh-caps=-all)
fi
umask "$(sed -n 's/^UMask=//p' "$unit")"

# LeakSanitizer cannot run under ptrace: a sanitizer build's leaks are the
# other tests' business here.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
start_on_free_port "$work/server.log" "Listening on port" \
  "${as_user[@]}" strace -f -c -o "$work/strace.txt" "$exe" --headless --port PORT --config "$work/config.ini"
tracer=${pids[-1]}
server=$(ps -o pid= --ppid "$tracer" | tr -d ' ')

auth="Authorization: Basic $(printf 'MOLVANTA:molvanta' | base64)"
failed=0
expect() {
  local want=$1 got
  shift
  got=$(curl -s -o /dev/null -w '%{http_code}' "$@")
  [ "$got" = "$want" ] || { echo "$* answered $got, not $want"; failed=1; }
}
expect 200 "http://127.0.0.1:$port/health"
expect 200 -H "$auth" "http://127.0.0.1:$port/api/rest/TRecursos/Pecuarista/1/x"
expect 500 -H "$auth" "http://127.0.0.1:$port/api/rest/TServicosIndustrial/NoSuchMethod"
expect 431 -H "X-Big: $(head -c 40000 /dev/zero | tr '\0' b)" "http://127.0.0.1:$port/health"
kill -HUP "$server"
for _ in $(seq 100); do grep -q "Reloaded" "$work/server.log" && break; sleep 0.05; done
expect 200 "http://127.0.0.1:$port/health"
kill -TERM "$server"
wait "$tracer" || { echo "the confined server did not stop cleanly"; cat "$work/server.log"; exit 1; }
pids=()

outside=$(syscalls_outside_filter "$work/strace.txt" "$unit")
if [ -n "$outside" ]; then
  echo "system calls outside the unit's SystemCallFilter: $(echo $outside)"
  failed=1
fi
[ $failed = 0 ] || { cat "$work/server.log"; exit 1; }
echo "$(grep -c . "$work/strace.txt") lines of strace; every call is one the unit allows"
