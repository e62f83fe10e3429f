#!/usr/bin/env bash
# Configures and builds the project into build/ (or $TABULON_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TABULON_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE="${TABULON_BUILD_TYPE:-RelWithDebInfo}" \
  -DTABULON_WERROR=ON "$@"
cmake --build "$build" --parallel "${TABULON_JOBS:-$(nproc)}"
