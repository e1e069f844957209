#!/usr/bin/env bash
# Times two whole commands over the same rows, as a user would run them:
#   A  kelmora-cli FOLDER read Big --all
#   B  sqlite3 DB "select * from big order by code"
# Usage: bench/compare_commands.sh [ROWS] [RUNS]   (defaults 200000 and 5)
# The folder and the database are generated once by kelmora_bench --generate-only into
# $KELMORA_COMPARE_DIR (default /tmp/kelmora-compare-ROWS) and reused afterwards. After
# one warm-up of each, the commands run in turn, A B A B ..., each under /usr/bin/time;
# the output is thrown away. Printed: the median, least and most wall seconds and peak
# memory of each, and the median of the ratios A/B taken pair by pair.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KELMORA_BUILD_DIR:-$ROOT/build}"
ROWS="${1:-200000}"
RUNS="${2:-5}"
DIR="${KELMORA_COMPARE_DIR:-/tmp/kelmora-compare-$ROWS}"
CLI="$BUILD/kelmora-cli"
BENCH="$BUILD/bench/kelmora_bench"
for tool in "$CLI" "$BENCH" /usr/bin/time sqlite3; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh and scripts/build.sh" >&2; exit 2; }
done

mkdir -p "$DIR"
"$BENCH" --generate-only --rows "$ROWS" --folder "$DIR/folder" --sqlite "$DIR/big.sqlite" >&2

A=("$CLI" "$DIR/folder" read Big --all)
B=(sqlite3 "$DIR/big.sqlite" "select * from big order by code")
printf 'A: '; printf '%q ' "${A[@]}"; echo
printf 'B: '; printf '%q ' "${B[@]}"; echo

STATS="$(mktemp)"
trap 'rm -f "$STATS" "$STATS.all"' EXIT
# One run: wall seconds and peak resident KiB.
run() { /usr/bin/time -f "%e %M" -o "$STATS" "$@" >/dev/null 2>&1 || true; cat "$STATS"; }

run "${A[@]}" >/dev/null
run "${B[@]}" >/dev/null
: >"$STATS.all"
for ((i = 1; i <= RUNS; i++)); do
  echo "$(run "${A[@]}") $(run "${B[@]}")" >>"$STATS.all"
done

awk -v runs="$RUNS" '
  function median(v, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  function line(name, v, n, unit, scale,   i, lo, hi, c) {
    lo = hi = v[1]
    for (i = 1; i <= n; i++) { if (v[i] < lo) lo = v[i]; if (v[i] > hi) hi = v[i]; c[i] = v[i] }
    printf "%-22s median %10.3f  min %10.3f  max %10.3f %s\n", name, median(c, n) / scale, lo / scale, hi / scale, unit
  }
  { n++; aw[n] = $1; am[n] = $2; bw[n] = $3; bm[n] = $4; r[n] = $3 > 0 ? $1 / $3 : 0 }
  END {
    print "runs counted: " n " of each (after one warm-up)"
    line("A wall", aw, n, "s", 1); line("B wall", bw, n, "s", 1)
    line("A peak memory", am, n, "MiB", 1024); line("B peak memory", bm, n, "MiB", 1024)
    line("wall A/B (pair by pair)", r, n, "", 1)
  }' "$STATS.all"
rm -f "$STATS.all"
