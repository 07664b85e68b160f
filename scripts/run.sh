#!/usr/bin/env bash
# Builds the server and starts it on the embedded demo ERP, with a Protheus
# simulator standing in for the Protheus REST service. Ctrl-C stops both.
#   MOLVANTA_PORT  port of the server (default 8080)
#   PROTHEUS_PORT  port of the simulator (default 8081)
#   PROTHEUS_SCRIPT  answers of the simulator, one per line: SERVICE VERB STATUS [BODY]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh
MOLVANTA_TARGETS="molvanta-server molvanta-sql protheus-simulator" scripts/build.sh build

bin=$root/build/bin
port=${MOLVANTA_PORT:-8080}
simport=${PROTHEUS_PORT:-8081}
data=$root/data/sandbox
config=$data/config.ini
database=DEMO
user=MOLVANTA
password=molvanta

rm -rf "$data"
mkdir -p "$data"
cat > "$config" <<INI
[Server]
Database=$database

[Database]
Engine=embedded
DataFolder=$data

[HTTP]
ConnectTimeout=10
ReadTimeout=60

[Regional]
DateOrder=DMY
DateSeparator=/
TimeSeparator=:
Clock=24
DecimalSeparator=,
INI

"$bin/molvanta-sql" --data "$data" --create --sample "$database" < /dev/null
"$bin/molvanta-sql" --data "$data" "$database" <<SQL
UPDATE vorteq_mat.integracao_api SET url = 'http://127.0.0.1:$simport/rest' WHERE UPPER(nome) = 'PROTHEUS';
SQL

sim_args=(--port "$simport")
[ -n "${PROTHEUS_SCRIPT:-}" ] && sim_args+=(--script "$PROTHEUS_SCRIPT")
"$bin/protheus-simulator" "${sim_args[@]}" > "$data/protheus-simulator.log" 2>&1 &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q "listening" "$data/protheus-simulator.log" 2>/dev/null && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$data/protheus-simulator.log"; exit 1; }
  sleep 0.1
done

cat <<TXT

Sandbox ready: embedded ERP "$database" in $data, Protheus simulator on 127.0.0.1:$simport
(requests it receives: $data/protheus-simulator.log)

Send the staged product 1001 (operation I) to Protheus:
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/Produto/1001/I; echo

Send a group and a family:
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/Grupo/2001/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/Familia/3001/I; echo

Show the integration log and the staging rows left:
  echo "SELECT id_integracao_log, identificador, chave, situacao, resolve_integracao, json_retorno FROM vorteq_mat.integracao_log ORDER BY id_integracao_log;" | $bin/molvanta-sql --data $data $database
  echo "SELECT ID_DOCUMENTO, OPERACAO, B1_COD, B1_DESC FROM PROTHEUS.PRODUTO;" | $bin/molvanta-sql --data $data $database

Watch the exchanges in a browser (sign in as $user / $password):
  http://127.0.0.1:$port/monitor

Health and metrics (from this machine):
  curl -s http://127.0.0.1:$port/health; echo
  curl -s http://127.0.0.1:$port/metrics

Server on port $port; Ctrl-C stops the server and the simulator.
TXT

"$bin/molvanta-server" --headless --port "$port" --config "$config"
