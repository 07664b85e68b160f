#!/usr/bin/env bash
# Builds the server and starts it on the embedded demo ERP, with a Protheus
# simulator standing in for the Protheus REST service and a NicePlanet
# simulator (HTTPS, certificate of a throw-away CA) for NicePlanet. Ctrl-C
# stops all three.
#   MOLVANTA_PORT  port of the server (default 8080)
#   PROTHEUS_PORT  port of the simulator (default 8081)
#   PROTHEUS_SCRIPT  answers of the simulator, one per line: SERVICE VERB STATUS [BODY]
#   NICEPLANET_PORT  port of the NicePlanet simulator (default 8443)
#   NICEPLANET_SCRIPT  its answers, one per line: VERB PATH STATUS [delay=MS] [close] [BODY]
#                      (default sandbox/niceplanet_demo.script)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh
MOLVANTA_TARGETS="molvanta-server molvanta-sql protheus-simulator niceplanet-simulator" scripts/build.sh build

bin=$root/build/bin
port=${MOLVANTA_PORT:-8080}
simport=${PROTHEUS_PORT:-8081}
npport=${NICEPLANET_PORT:-8443}
npscript=${NICEPLANET_SCRIPT:-$root/sandbox/niceplanet_demo.script}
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
CAFile=$data/tls/ca.pem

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
UPDATE vorteq_mat.integracao_api SET url = 'https://127.0.0.1:$npport' WHERE nome = 'SMGEO';
SQL

# Starts a simulator in the background and waits until it listens.
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done' EXIT
start_simulator() {
  local log=$1
  shift
  "$@" > "$log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 50); do
    grep -q "listening" "$log" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || { cat "$log"; exit 1; }
    sleep 0.1
  done
}

sim_args=(--port "$simport")
[ -n "${PROTHEUS_SCRIPT:-}" ] && sim_args+=(--script "$PROTHEUS_SCRIPT")
start_simulator "$data/protheus-simulator.log" "$bin/protheus-simulator" "${sim_args[@]}"

# The simulator generates the throw-away CA and its certificate in $data/tls.
np_args=(--port "$npport" --tls "$data/tls")
[ -f "$npscript" ] && np_args+=(--script "$npscript")
start_simulator "$data/niceplanet-simulator.log" "$bin/niceplanet-simulator" "${np_args[@]}"

cat <<TXT

Sandbox ready: embedded ERP "$database" in $data, Protheus simulator on 127.0.0.1:$simport
(requests it receives: $data/protheus-simulator.log), NicePlanet simulator on
https://127.0.0.1:$npport (requests: $data/niceplanet-simulator.log; the server
trusts its CA $data/tls/ca.pem through [HTTP] CAFile)

Send the staged product 1001 (operation I) to Protheus:
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/Produto/1001/I; echo

Send a group and a family:
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/Grupo/2001/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/Familia/3001/I; echo

Send the demo plant day: the producer notes of cattle receiving 8001, the
product receiving 8101, the return lot 8201, the rancher settlement 8501
(a return note to SS_MATA460, a normal note to SS_MATA140), the slaughter
order 4711, the quartering order 4712 and the deboning order 4713:
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/RecebimentoAnimais/8001/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/RecepcaoProduto/8101/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/DevolucaoFisica/8201/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/AcertoPecuarista/8501/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/Abate/4711/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/Quarteio/4712/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/Desossa/4713/I; echo

Send the reprocessing order 6000, the reclassifications of each type code
(entry note 6800, settlement 6850, manifest 6300, order 6950), the
inventory 6100 and the shipping manifest 6300:
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/Reprocesso/6000/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/Reclassificacao/6800/NF/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/Reclassificacao/6850/MP/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/Reclassificacao/6300/EX/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/Reclassificacao/6950/OP/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/Inventario/6100/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/RomaneioExpedicao/6300/I; echo

Undo them (D sends a DELETE carrying each document's header):
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/DesfazerRecebimentoAnimais/8001/D; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/DesfazerRecepcaoProduto/8101/D; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/DesfazerDevolucaoFisica/8201/D; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/DesfazerAcertoPecuarista/8501/D; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/DesfazerAbate/4711/D; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/DesfazerQuarteio/4712/D; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/DesfazerDesossa/4713/D; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/DesfazerReprocesso/6000/D; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/DesfazerReclassificacao/6800/NF/D; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/DesfazerInventario/6100/D; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TServicosIndustrial/DesfazerRomaneioExpedicao/6300/D; echo

Show the integration log and the staging rows left:
  echo "SELECT id_integracao_log, identificador, chave, situacao, resolve_integracao, json_retorno FROM vorteq_mat.integracao_log ORDER BY id_integracao_log;" | $bin/molvanta-sql --data $data $database
  echo "SELECT ID_DOCUMENTO, OPERACAO, B1_COD, B1_DESC FROM PROTHEUS.PRODUTO;" | $bin/molvanta-sql --data $data $database

Register the demo rancher 701, his farm 711 and their link at NicePlanet (I),
send a change of the registered rancher 702 (U):
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TRecursos/Pecuarista/701/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TRecursos/Propriedade/711/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TRecursos/Vinculo/711/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TRecursos/Pecuarista/702/U; echo

Send the fiscal note 751 and the transit guide 791, upload the documents 801
and 811 (written to \$TMPDIR or /tmp first), resolve the open monitoring
request of purchase order 732:
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TRecursos/NFe/751/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TRecursos/GTA/791/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TRecursos/ArquivoPecuarista/801/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TRecursos/ArquivoPropriedade/811/I; echo
  curl -s -u $user:$password http://127.0.0.1:$port/api/rest/TRecursos/ResolveMonitoramento/732; echo

Show what was stored:
  echo "SELECT ID_PECUARISTA, ID_INTEGRACAO FROM VORTEQ_PEC.PECUARISTA WHERE ID_PECUARISTA >= 700;" | $bin/molvanta-sql --data $data $database
  echo "SELECT ID_ORDEM_COMPRA_MONITORAMENTO, SITUACAO_SOLICITACAO, ID_MONITORAMENTO, SITUACAO_MONITORAMENTO, BIOMA FROM VORTEQ_PEC.ORDEM_COMPRA_MONITORAMENTO;" | $bin/molvanta-sql --data $data $database

Ask the NicePlanet simulator for a token yourself:
  curl -s --cacert $data/tls/ca.pem https://127.0.0.1:$npport/autenticacao -d '{"email":"integracao@molvanta.example","senha":"demo","dominio":"molvanta"}'; echo

Watch the exchanges in a browser (sign in as $user / $password):
  http://127.0.0.1:$port/monitor

Health and metrics (from this machine):
  curl -s http://127.0.0.1:$port/health; echo
  curl -s http://127.0.0.1:$port/metrics

Server on port $port; Ctrl-C stops the server and the simulators.
TXT

"$bin/molvanta-server" --headless --port "$port" --config "$config"
