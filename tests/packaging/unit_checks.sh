# Sourced by the packaging tests and scripts/check-package.sh: what the
# service unit allows, measured by systemd's own tools.

# The unit's overall exposure from systemd-analyze security, e.g. 1.7.
exposure_of() {
  local unit=$1 folder
  folder=$(mktemp -d)
  cp "$unit" "$folder/"
  (cd "$folder" && systemd-analyze security --offline=true --no-pager "$(basename "$unit")" 2>&1) |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p'
  rm -rf "$folder"
}

# The system calls of a group such as @system-service, nested groups expanded.
syscalls_of_group() {
  systemd-analyze syscall-filter --no-pager "$1" | tail -n +2 | sed 's/^ *//; /^#/d; /^$/d' |
    while read -r name; do
      if [[ $name == @* ]]; then syscalls_of_group "$name"; else echo "$name"; fi
    done
}

# The calls the unit's SystemCallFilter= allows (its allow lists; no deny
# lists are expected), one per line.
allowed_syscalls() {
  local entry
  for entry in $(sed -n 's/^SystemCallFilter=\([^~].*\)/\1/p' "$1"); do
    if [[ $entry == @* ]]; then syscalls_of_group "$entry"; else echo "$entry"; fi
  done | sort -u
}

# The calls of an `strace -c` summary that the unit's filter does not allow.
syscalls_outside_filter() {
  local summary=$1 unit=$2
  comm -23 <(awk '$NF ~ /^[a-z_0-9]+$/ && $NF != "total" && $1 ~ /^[0-9.]+$/ { print $NF }' "$summary" | sort -u) \
    <(allowed_syscalls "$unit")
}
