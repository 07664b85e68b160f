#!/usr/bin/env bash
# Lints the API description a running server serves at /api/openapi.json with
# Redocly's linter, taken from the npm registry at a pinned version and kept
# under the build folder.
#   scripts/lint-openapi.sh BUILD_DIR SERVER_EXECUTABLE
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
server=$2
redocly_version=2.77.0

tools=$build/tools/redocly-$redocly_version
redocly=$tools/node_modules/.bin/redocly
if [ ! -x "$redocly" ]; then
  command -v npm >/dev/null || { echo "npm is missing: run scripts/install-deps.sh" >&2; exit 1; }
  mkdir -p "$tools"
  npm install --prefix "$tools" --no-audit --no-fund --loglevel=error "@redocly/cli@$redocly_version"
fi

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
printf '[Server]\nDatabase=LINT\n' > "$work/config.ini"

# A free port: the server refuses to start on a taken one, so try a few.
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 40000))
  "$server" --headless --port "$port" --config "$work/config.ini" > "$work/server.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    if curl -sf -o "$work/openapi.json" "http://127.0.0.1:$port/api/openapi.json"; then break 2; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
done
[ -s "$work/openapi.json" ] || { echo "the server did not serve its description"; cat "$work/server.log"; exit 1; }

# Warnings fail as well: the description is meant to be taken by tools as it is.
NO_UPDATE_NOTIFIER=1 REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_UPDATE_NOTICE=true \
  "$redocly" lint --config "$root/tests/host/redocly.yaml" --max-problems 50 "$work/openapi.json" 2>&1 | tee "$work/lint.log"
if grep -qE "You have [0-9]+ warning" "$work/lint.log"; then
  echo "the description has warnings"
  exit 1
fi
