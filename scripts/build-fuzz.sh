#!/usr/bin/env bash
# Configures and builds the fuzz targets as libFuzzer programs with clang and
# AddressSanitizer, in a build of their own: build-fuzz/ (or
# $TABULON_FUZZ_BUILD_DIR). Their names are listed in fuzz_targets.txt there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TABULON_FUZZ_BUILD_DIR:-$top/build-fuzz}
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTABULON_FUZZ=ON -DCMAKE_C_FLAGS="-fsanitize=address,fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link" >/dev/null
cmake --build "$build" --parallel "${TABULON_JOBS:-$(nproc)}" --target workbook_fuzz_targets \
  >/dev/null
