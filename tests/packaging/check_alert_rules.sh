#!/usr/bin/env bash
# The alert rules file passes promtool's checks, and its alerts fire on the
# series of prometheus-alerts.test.yml as that file expects. Skipped (77)
# without promtool.
set -euo pipefail
rules=$1
tests=$(dirname "$0")/prometheus-alerts.test.yml
if ! command -v promtool >/dev/null; then
    echo "promtool is not installed (package prometheus, scripts/install-deps.sh)"
    exit 77
fi
promtool check rules "$rules"
# The test file names the rules file beside itself.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$rules" "$work/prometheus-alerts.yml"
cp "$tests" "$work/prometheus-alerts.test.yml"
cd "$work"
promtool test rules prometheus-alerts.test.yml
