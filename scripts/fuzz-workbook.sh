#!/usr/bin/env bash
# Searches for new faults: runs each fuzz target (or those named as arguments,
# for example "xlsx pieces") from a fresh random seed for a bounded time, over
# its corpus grown by the earlier runs, its seed corpus and the inputs kept in
# its found/ folder (tests/platform/workbook/fuzz/).
#
# TABULON_FUZZ_SECONDS: the time per target (default 120).
# TABULON_FUZZ_HOME: the folder, outside the checkout, that keeps between runs
#   each target's grown corpus (<target>/corpus), the inputs that failed
#   (<target>/findings) and the last run's output (<target>/last.log); default
#   ${XDG_CACHE_HOME:-~/.cache}/tabulon-fuzz.
#
# A failing input is a finding: copy it into the target's found/ folder under a
# name that says what it shows, and the suite replays it from then on as the
# test WorkbookFuzz.<target>.found.<name>. Exits non-zero when a target failed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TABULON_FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${TABULON_FUZZ_SECONDS:-120}
home=${TABULON_FUZZ_HOME:-${XDG_CACHE_HOME:-$HOME/.cache}/tabulon-fuzz}
kept=$top/tests/platform/workbook/fuzz

"$top/scripts/build-fuzz.sh"
mapfile -t targets <"$build/fuzz_targets.txt"
if [ $# -gt 0 ]; then
  targets=("$@")
fi

failed=0
for target in "${targets[@]}"; do
  program=$build/bin/fuzz_workbook_$target
  if [ ! -x "$program" ]; then
    echo "no fuzz target $target (the targets: $(tr '\n' ' ' <"$build/fuzz_targets.txt"))" >&2
    exit 2
  fi
  mkdir -p "$home/$target/corpus" "$home/$target/findings"
  seeds=("$kept/corpus/$target")
  if [ -d "$kept/found/$target" ]; then
    seeds+=("$kept/found/$target")
  fi
  echo "fuzzing $target for $seconds s, corpus $home/$target/corpus"
  if "$program" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$home/$target/findings/" \
    "$home/$target/corpus" "${seeds[@]}" >"$home/$target/last.log" 2>&1; then
    grep -E '^(#[0-9]+\s+DONE|Done)' "$home/$target/last.log" | tail -n 1
    continue
  fi
  failed=1
  tail -n 60 "$home/$target/last.log"
  sed -n 's/.*Test unit written to //p' "$home/$target/last.log" | while read -r finding; do
    echo "finding of $target: $finding"
    echo "  replay it: $program $finding"
    echo "  keep it: cp $finding $kept/found/$target/<what-it-shows>"
  done
done
exit $failed
