#!/usr/bin/env bash
# Times whole commands on a folder of one table and on a folder of many, to show how the
# cost of a command grows with the number of tables (start-up opens every table):
#   kelmora-cli FOLDER read T0000 --first,  kelmora-cli FOLDER tables,  kelmora-cli FOLDER check
# Usage: bench/many_tables.sh [TABLES] [RUNS]   (defaults 2000 and 3)
# The folders are generated once into $KELMORA_MANY_DIR (default /tmp/kelmora-many-TABLES)
# and reused afterwards: table T0000 made by define and create with two rows, the others
# defined in the catalogue and given copies of its files. Printed: the least wall seconds
# of RUNS runs of each command on each folder, and their ratio.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KELMORA_BUILD_DIR:-$ROOT/build}"
TABLES="${1:-2000}"
RUNS="${2:-3}"
DIR="${KELMORA_MANY_DIR:-/tmp/kelmora-many-$TABLES}"
CLI="$BUILD/kelmora-cli"
command -v "$CLI" >/dev/null || { echo "missing $CLI: run scripts/build.sh" >&2; exit 2; }

k() { "$CLI" "$@" >/dev/null 2>&1 || { echo "many_tables: kelmora-cli $* failed" >&2; exit 1; }; }

one="$DIR/one" many="$DIR/many"
if [[ ! -f "$many/T0000_Data.txt" ]]; then
  rm -rf "$one" "$many"
  mkdir -p "$one" "$many"
  printf 'Name As String*20 UseAs Key Unique\r\nAge As Num*3 UseAs Index\r\nNote As Text*100\r\n' \
    >"$DIR/definition.txt"
  k "$one" init
  k "$one" define T0000 "$DIR/definition.txt"
  k "$one" --yes create T0000
  k "$one" insert T0000 Name=Anna Age=30 Note=first
  k "$one" insert T0000 Name=Bruno Age=41 Note=second
  cp "$one"/TableDefinition_* "$many"/
  for ((i = 1; i < TABLES; i++)); do k "$many" define "$(printf 'T%04d' "$i")" "$DIR/definition.txt"; done
  for ((i = 0; i < TABLES; i++)); do
    name="$(printf 'T%04d' "$i")"
    for part in Data Key Index01; do cp "$one/T0000_$part.txt" "$many/${name}_$part.txt"; done
  done
fi

STATS="$(mktemp)"
trap 'rm -f "$STATS"' EXIT
# The least wall seconds of RUNS runs of one command.
best() {
  local least="" t
  for ((r = 0; r < RUNS; r++)); do
    /usr/bin/time -f "%e" -o "$STATS" "$CLI" "$@" >/dev/null 2>&1 || true
    t="$(tail -n 1 "$STATS")"
    if [[ -z "$least" ]] || awk -v a="$t" -v b="$least" 'BEGIN { exit !(a < b) }'; then least="$t"; fi
  done
  echo "$least"
}

printf '%-22s %10s %10s %8s\n' command "1 table" "$TABLES tables" ratio
for command in "read T0000 --first" tables check; do
  # shellcheck disable=SC2086
  a="$(best "$one" $command)"
  # shellcheck disable=SC2086
  b="$(best "$many" $command)"
  printf '%-22s %10s %10s %8s\n' "$command" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.0f", (a > 0 ? b / a : 0) }')"
done
