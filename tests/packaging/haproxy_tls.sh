#!/usr/bin/env bash
# Two servers behind packaging/haproxy-molvanta.cfg as shipped (addresses,
# ports and certificate path replaced), with a throw-away CA: the balancer
# speaks TLS 1.2 or later only, and hands on each caller's address, so
# MetricsClients and the access log see the caller, not the balancer.
# Usage: haproxy_tls.sh BIN_DIR HAPROXY_CFG. Exit 77 (skipped) without haproxy.
set -euo pipefail
bin=$1
cfg=$2
command -v haproxy >/dev/null || { echo "haproxy is not installed: skipped"; exit 77; }
# As root HAProxy takes the file's user and chroot; otherwise it cannot.
unprivileged=()
[ "$(id -u)" = 0 ] || unprivileged=(-e '/^    \(user\|group\|chroot\) /d')
command -v openssl >/dev/null || { echo "openssl is not installed: skipped"; exit 77; }

. "$(dirname "$0")/start_on_free_port.sh"

# The CA, and the balancer's certificate for localhost signed by it.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Molvanta test CA" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
  -keyout "$work/balancer.key" -out "$work/balancer.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > "$work/san.ext"
openssl x509 -req -in "$work/balancer.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -days 2 -extfile "$work/san.ext" -out "$work/balancer.crt" 2>/dev/null
cat "$work/balancer.crt" "$work/balancer.key" > "$work/molvanta.pem"

# The balancer is the only trusted proxy and the only metrics reader.
cat > "$work/config.ini" <<INI
[Server]
Database=DEMO
TrustedProxies=127.0.0.1

[Operations]
MetricsClients=127.0.0.1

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
grep -q "^    bind :8443 ssl crt /etc/haproxy/certs/molvanta.pem " "$cfg" ||
  { echo "the TLS frontend of $cfg is not where this test expects it"; exit 1; }
for _ in $(seq 20); do
  tls=$((20000 + RANDOM % 40000))
  plain=$((20000 + RANDOM % 40000))
  sed -e "s|^\(    bind \):8443 ssl crt /etc/haproxy/certs/molvanta.pem|\1127.0.0.1:$tls ssl crt $work/molvanta.pem|" \
      -e "s/^\(    bind \):8080$/\1127.0.0.1:$plain/" \
      -e "s/^\(    server molvanta1 \)[^ ]*/\1127.0.0.1:$one/" \
      -e "s/^\(    server molvanta2 \)[^ ]*/\1127.0.0.1:$two/" "${unprivileged[@]}" "$cfg" > "$work/haproxy.cfg"
  haproxy -db -f "$work/haproxy.cfg" >"$work/haproxy.log" 2>&1 &
  balancer=$!
  for _ in $(seq 100); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' --cacert "$work/ca.pem" "https://localhost:$tls/health")" = 200 ] && break 2
    kill -0 "$balancer" 2>/dev/null || break
    sleep 0.05
  done
  kill "$balancer" 2>/dev/null || true
  wait "$balancer" 2>/dev/null || true
  balancer=
done
[ -n "$balancer" ] || { echo "could not start haproxy"; cat "$work/haproxy.log"; exit 1; }
pids+=("$balancer")
# Both instances answer the balancer's health checks (sent with a PROXY header).
for _ in $(seq 100); do
  grep -q "GET /health 200" "$work/one.log" && grep -q "GET /health 200" "$work/two.log" && break
  sleep 0.1
done

failed=0
fail() { echo "$*"; failed=1; }
auth="Authorization: Basic $(printf 'MOLVANTA:molvanta' | base64)"

# A client that trusts the CA gets its answer, with HSTS.
answer=$(curl -s -D "$work/headers" --cacert "$work/ca.pem" -H "$auth" \
  "https://localhost:$tls/api/rest/TServicosIndustrial/NoSuchMethod")
grep -q "NoSuchMethod method not found" <<<"$answer" || fail "no answer over TLS: $answer"
grep -qi "^strict-transport-security: max-age=" "$work/headers" || fail "no HSTS header over TLS"

# A client limited to TLS 1.1 (its own floor lowered, so the refusal is the balancer's) is refused.
if curl -s -o /dev/null --cacert "$work/ca.pem" --tlsv1.1 --tls-max 1.1 --ciphers 'DEFAULT:@SECLEVEL=0' \
  "https://localhost:$tls/health"; then
  fail "a TLS 1.1 client was served"
fi

# /metrics through the balancer: refused to a caller outside MetricsClients,
# over TLS and over the plain port, and the access log names that caller.
for url in "https://localhost:$tls/metrics" "http://127.0.0.1:$plain/metrics"; do
  status=$(curl -s -o /dev/null -w '%{http_code}' --cacert "$work/ca.pem" --interface 127.0.0.7 "$url")
  [ "$status" = 403 ] || fail "$url from 127.0.0.7 answered $status through the balancer"
done
status=$(curl -s -o /dev/null -w '%{http_code}' --cacert "$work/ca.pem" "https://localhost:$tls/metrics")
[ "$status" = 200 ] || fail "/metrics from 127.0.0.1 answered $status through the balancer"
[ "$(cat "$work/one.log" "$work/two.log" | grep -c " 127.0.0.7 GET /metrics 403 ")" = 2 ] ||
  fail "the access log does not name the caller 127.0.0.7"
cat "$work/one.log" "$work/two.log" | grep -q " 127.0.0.1 GET /metrics 403 " &&
  fail "the access log names the balancer for a caller's request"

[ $failed = 0 ] || { cat "$work/haproxy.log" "$work/one.log" "$work/two.log"; exit 1; }
echo "TLS 1.2+ at the balancer, callers' addresses at the instances"
