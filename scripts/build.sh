#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [DIR] [cmake options...]
# MOLVANTA_TARGETS limits the build to the targets it names.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
# A compiler cache, where one is installed, makes a rebuild of a fresh clone cheap.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" "${launcher[@]}" "$@" >/dev/null
# shellcheck disable=SC2086 # the targets are a word list
cmake --build "$dir" -j"$(nproc)" ${MOLVANTA_TARGETS:+--target $MOLVANTA_TARGETS}
