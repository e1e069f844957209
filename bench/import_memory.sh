#!/usr/bin/env bash
# Peak memory and time of the workbook import of a sheet of ROWS rows (default 1048575,
# every data row a sheet holds): kelmora_bench --generate-only makes table Big of ROWS rows,
# kelmora-cli exports it as its workbook (the program's own export), and the import of that
# workbook back into Big (its rows replaced) runs under /usr/bin/time.
# Usage: bench/import_memory.sh [ROWS]
# The folder is made once in $KELMORA_IMPORT_DIR (default /tmp/kelmora-import-ROWS) and
# reused; $KELMORA_CLI names the kelmora-cli whose import is measured (default the build's),
# so that two builds can be compared on the same workbook.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KELMORA_BUILD_DIR:-$ROOT/build}"
ROWS="${1:-1048575}"
DIR="${KELMORA_IMPORT_DIR:-/tmp/kelmora-import-$ROWS}"
CLI="$BUILD/kelmora-cli"
MEASURED="${KELMORA_CLI:-$CLI}"
BENCH="$BUILD/bench/kelmora_bench"
for tool in "$CLI" "$MEASURED" "$BENCH" /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh and scripts/build.sh" >&2; exit 2; }
done

# Prints the wall time and the peak memory of a command, whose output is thrown away.
measure() {
  local what="$1"
  shift
  local log
  log="$(mktemp)"
  if ! /usr/bin/time -v "$@" >/dev/null 2>"$log"; then
    tail -n 30 "$log" >&2
    rm -f "$log"
    exit 1
  fi
  awk -v what="$what" '
    /Elapsed \(wall clock\)/ { wall = $NF }
    /Maximum resident set size/ { rss = $NF }
    END { printf "%-8s wall %s  peak %.0f MiB\n", what, wall, rss / 1024 }' "$log"
  rm -f "$log"
}

BOOK="$DIR/folder/PersData/Big.xlsx"
if [ ! -f "$BOOK" ]; then
  mkdir -p "$DIR"
  "$BENCH" --generate-only --rows "$ROWS" --folder "$DIR/folder" >&2
  measure export "$CLI" "$DIR/folder" export Big xlsx
fi
echo "workbook: $BOOK ($(du -m "$BOOK" | cut -f1) MiB)"
measure import "$MEASURED" "$DIR/folder" import Big "$BOOK" --replace
