#!/usr/bin/env bash
# Builds the workbook readers' libFuzzer targets, and the editor's (appending to a .xls and to a
# .xlsx the way the export does), with clang and AddressSanitizer in a build of their own, and
# runs each for a bounded time over the fixture workbooks.
# TABULON_FUZZ_SECONDS sets the time per target (default 20).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TABULON_FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${TABULON_FUZZ_SECONDS:-20}

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTABULON_FUZZ=ON -DCMAKE_C_FLAGS="-fsanitize=address,fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link" >/dev/null
cmake --build "$build" --parallel "$(nproc)" \
  --target fuzz_workbook_xlsx fuzz_workbook_xls fuzz_workbook_xlsb fuzz_workbook_xml \
  fuzz_workbook_pieces fuzz_workbook_edit_xls fuzz_workbook_edit_xlsx >/dev/null

work=$(mktemp -d /tmp/tabulon-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fixtures"
for script in "$top"/tests/platform/workbook/make_{xlsx,xls,xlsb,biff5,excel95,quirk}_fixtures.py; do
  /usr/bin/python3 "$script" "$work/fixtures"
done
# The XML scanner's corpus: the sheets and shared strings of the .xlsx fixtures.
mkdir -p "$work/corpus-xml"
/usr/bin/python3 - "$work/fixtures" "$work/corpus-xml" <<'EOF'
import pathlib, sys, zipfile
out = pathlib.Path(sys.argv[2])
for book in sorted(pathlib.Path(sys.argv[1]).glob("*.xlsx")):
    try:
        with zipfile.ZipFile(book) as z:
            for name in z.namelist():
                if name.startswith("xl/worksheets/") or name.endswith("sharedStrings.xml"):
                    (out / f"{book.stem}-{name.replace('/', '-')}").write_bytes(z.read(name))
    except zipfile.BadZipFile:
        pass
EOF
for reader in xlsx xls xlsb xml pieces edit_xls edit_xlsx; do
  mkdir -p "$work/corpus-$reader"
  case $reader in
    xlsx | edit_xlsx) cp "$work"/fixtures/*.xlsx "$work"/fixtures/quirks/*.xlsx "$work/corpus-$reader/" ;;
    xls | edit_xls) cp "$work"/fixtures/*.xls "$work"/fixtures/quirks/*.xls "$work/corpus-$reader/" ;;
    xlsb) cp "$work"/fixtures/*.xlsb "$work"/fixtures/quirks/*.xlsb "$work/corpus-$reader/" ;;
    xml) ;;
    # The sheets read in pieces against one scan: the XML scanner's corpus.
    pieces) cp "$work"/corpus-xml/* "$work/corpus-$reader/" ;;
  esac
  # Inputs that once failed stay in the corpus of their reader.
  if [ -d "$top/tests/platform/workbook/fuzz/found/$reader" ]; then
    cp "$top/tests/platform/workbook/fuzz/found/$reader"/* "$work/corpus-$reader/"
  fi
  echo "fuzzing fuzz_workbook_$reader for $seconds s"
  if ! "$build/bin/fuzz_workbook_$reader" -max_total_time="$seconds" -max_len=65536 \
      -rss_limit_mb=2048 -artifact_prefix="$work/" "$work/corpus-$reader" \
      >"$work/$reader.log" 2>&1; then
    tail -n 60 "$work/$reader.log"
    for crash in "$work"/crash-* "$work"/leak-* "$work"/oom-* "$work"/timeout-*; do
      [ -e "$crash" ] && cp "$crash" "$top/" && echo "input kept as $top/$(basename "$crash")"
    done
    exit 1
  fi
  grep -E '^(#[0-9]+\s+DONE|Done)' "$work/$reader.log" | tail -n 1
done
