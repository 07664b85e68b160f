# Sourced by the packaging tests: a $work folder, and the processes started
# (kept in $pids) stopped and the folder removed on exit.
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Runs "$@" (with PORT in its arguments replaced) on random ports until it
# prints $ready into $log; sets $port and records the process.
start_on_free_port() {
  local log=$1 ready=$2
  shift 2
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    "${@//PORT/$port}" >"$log" 2>&1 &
    local pid=$!
    for _ in $(seq 200); do
      if grep -q "$ready" "$log"; then pids+=("$pid"); return 0; fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "could not start: $*"; cat "$log"; exit 1
}
