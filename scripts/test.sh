#!/usr/bin/env bash
# Sets up a fresh Debian machine (as root), builds, starts a private MariaDB
# and runs the whole test suite. Extra arguments go to ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

if [ "${TABULON_SKIP_DEPS:-0}" != 1 ]; then
  "$top/scripts/install-deps.sh"
fi
"$top/scripts/build.sh"

db=$(mktemp -d /tmp/tabulon-test-db.XXXXXX)
trap '"$top/scripts/test-mariadb.sh" stop "$db"' EXIT
"$top/scripts/test-mariadb.sh" start "$db"
# shellcheck disable=SC1091
source "$db/env"

export QT_QPA_PLATFORM=offscreen
# No test reaches the user's own crontab: tests that schedule bring a crontab of their own.
export TABULON_CRONTAB="$top/tests/support/no-crontab"
# Nor the system log: the notices of the runs the tests start go nowhere (no
# socket there); tests that read them bring a socket of their own.
export TABULON_SYSLOG_SOCKET=/dev/null
export TABULON_TEST_TMP=${TABULON_TEST_TMP:-$(mktemp -d /tmp/tabulon-tests.XXXXXX)}
# The suite, then the fuzz targets' kept inputs replayed under AddressSanitizer
# and the widget tests again under AddressSanitizer: each runs even when one
# before it failed, and any failure fails the command.
status=0
(
  cd "${TABULON_BUILD_DIR:-$top/build}"
  ctest --output-on-failure --parallel "${TABULON_JOBS:-$(nproc)}" --timeout 900 "$@"
) || status=1
# In CI, or when TABULON_FUZZ_RUN=1.
if [ "${CI:-}" = true ] || [ "${TABULON_FUZZ_RUN:-0}" = 1 ]; then
  "$top/scripts/fuzz-replay.sh" || status=1
fi
# In CI, or when TABULON_ASAN_RUN=1.
if [ "${CI:-}" = true ] || [ "${TABULON_ASAN_RUN:-0}" = 1 ]; then
  "$top/scripts/asan-widgets.sh" || status=1
fi
exit $status
