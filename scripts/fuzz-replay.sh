#!/usr/bin/env bash
# Replays every fuzz target's seed corpus and the inputs kept in its found/
# folder (tests/platform/workbook/fuzz/) through the libFuzzer programs, with
# AddressSanitizer: the tests labelled "fuzz" of the build scripts/build-fuzz.sh
# makes. The same inputs on every run, so the verdict is the commit's; the
# output shows each target's inputs and runs. Extra arguments go to ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TABULON_FUZZ_BUILD_DIR:-$top/build-fuzz}
"$top/scripts/build-fuzz.sh"
cd "$build"
ctest -L '^fuzz$' --verbose --parallel "${TABULON_JOBS:-$(nproc)}" "$@"
