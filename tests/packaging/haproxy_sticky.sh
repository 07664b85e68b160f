#!/usr/bin/env bash
# Two servers behind HAProxy with packaging/haproxy-molvanta.cfg: a call
# that carries a session id (Pragma, SID or SESSIONID) reaches the instance
# that opened the session; the other instance would answer 403.
# Usage: haproxy_sticky.sh BIN_DIR HAPROXY_CFG. Exit 77 (skipped) without haproxy.
set -euo pipefail
bin=$1
cfg=$2
command -v haproxy >/dev/null || { echo "haproxy is not installed: skipped"; exit 77; }
# As root HAProxy takes the file's user and chroot; otherwise it cannot.
unprivileged=()
[ "$(id -u)" = 0 ] || unprivileged=(-e '/^    \(user\|group\|chroot\) /d')

. "$(dirname "$0")/start_on_free_port.sh"

cat > "$work/config.ini" <<INI
[Server]
Database=DEMO
TrustedProxies=127.0.0.1

[Database]
Engine=embedded
DataFolder=$work
INI
"$bin/molvanta-sql" --data "$work" --create --sample DEMO </dev/null >/dev/null


start_on_free_port "$work/one.log" "Listening on port" \
  "$bin/molvanta-server" --headless --port PORT --config "$work/config.ini"
one=$port
start_on_free_port "$work/two.log" "Listening on port" \
  "$bin/molvanta-server" --headless --port PORT --config "$work/config.ini"
two=$port
for _ in $(seq 20); do
  lb=$((20000 + RANDOM % 40000))
  sed -e "s/^\(    bind \):8080$/\1127.0.0.1:$lb/" -e "/^    bind .* ssl /d" \
      -e "s/^\(    server molvanta1 \)[^ ]*/\1127.0.0.1:$one/" \
      -e "s/^\(    server molvanta2 \)[^ ]*/\1127.0.0.1:$two/" "${unprivileged[@]}" "$cfg" > "$work/haproxy.cfg"
  haproxy -db -f "$work/haproxy.cfg" >"$work/haproxy.log" 2>&1 &
  balancer=$!
  for _ in $(seq 100); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$lb/health")" = 200 ] && break 2
    kill -0 "$balancer" 2>/dev/null || break
    sleep 0.05
  done
  kill "$balancer" 2>/dev/null || true
  wait "$balancer" 2>/dev/null || true
  balancer=
done
[ -n "$balancer" ] || { echo "could not start haproxy"; cat "$work/haproxy.log"; exit 1; }
pids+=("$balancer")

# A call of a method that does not exist: 500 from the instance that holds
# the session, 403 from the other one.
call() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
url="http://127.0.0.1:$lb/api/rest/TServicosIndustrial/NoSuchMethod"

call "$url" >/dev/null
session=$(curl -s -D - -o /dev/null "$url" | tr -d '\r' | sed -n 's/^[Pp]ragma: dssession=\([0-9a-f]*\),.*/\1/p')
[ -n "$session" ] || { echo "no session id from the balancer"; cat "$work/haproxy.log"; exit 1; }

failed=0
expect_holder() {
  local status
  status=$(call "$@")
  [ "$status" = 500 ] || { echo "call $* answered $status"; failed=1; }
}
for _ in 1 2 3 4; do
  expect_holder -H "Pragma: dssession=$session" "$url"
  expect_holder -H "Pragma: no-cache, dssession=$session" "$url"
  expect_holder "$url?SID=$session"
  expect_holder "$url?SESSIONID=$session"
done

grep -q "SID=" "$work/haproxy.log" && { echo "the balancer's log holds session ids"; failed=1; }
grep -q "GET /api/rest/TServicosIndustrial/NoSuchMethod HTTP/1.1" "$work/haproxy.log" ||
  { echo "the balancer's log does not name the requests' paths"; failed=1; }
holders=$(grep -l "sid=${session:0:8}" "$work/one.log" "$work/two.log" | wc -l)
[ "$holders" = 1 ] || { echo "the session's calls reached $holders instances"; failed=1; }
grep -q "NoSuchMethod" "$work/one.log" && grep -q "NoSuchMethod" "$work/two.log" ||
  { echo "calls without a session were not spread over both instances"; failed=1; }
[ $failed = 0 ] || { cat "$work/haproxy.log"; exit 1; }
echo "16 calls with session $session reached one instance"
