#!/usr/bin/env bash
# Builds the button control's, the forms layer's, the start-up screens', the
# schedule sheet's, the help window's, the shared dialogs' and the schedule
# dialogs' tests, and those of Help on every screen, with AddressSanitizer in a
# build of their own and runs them offscreen, so a freed window or control that
# is reached again stops the run.
# With the test server named (TABULON_TEST_MYSQL_HOST and the rest, as
# scripts/test.sh gives them) the Excel side's wizard screens run too.
# Extra arguments go to each test program (for example --gtest_filter=...).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TABULON_ASAN_BUILD_DIR:-$top/build-asan}
tests=(buttons_tests forms_tests app_screen_tests schedule_sheet_tests help_window_tests
  common_screen_tests excel_schedule_dialog_tests mysql_schedule_dialog_tests screen_help_tests)
if [ -n "${TABULON_TEST_MYSQL_HOST:-}" ]; then
  tests+=(excel_screen_tests)
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTABULON_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=address -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address \
  -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${tests[@]}"

export QT_QPA_PLATFORM=offscreen
export TABULON_CRONTAB="$top/tests/support/no-crontab"
# The toolkit keeps some allocations until the process ends; only memory
# errors count here.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1}
for t in "${tests[@]}"; do
  "$build/bin/$t" "$@"
done
