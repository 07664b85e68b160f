#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [DIR] [cmake options...]
# MOLVANTA_TARGETS limits the build to the targets it names.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" "$@" >/dev/null
# shellcheck disable=SC2086 # the targets are a word list
cmake --build "$dir" -j"$(nproc)" ${MOLVANTA_TARGETS:+--target $MOLVANTA_TARGETS}
