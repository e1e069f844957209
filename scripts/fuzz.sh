#!/usr/bin/env bash
# Builds the libFuzzer targets into build-fuzz/ (or $KELMORA_FUZZ_BUILD_DIR) with clang and
# the sanitizers, then runs each chosen target for SECONDS seconds (default 60) from a seed
# corpus that the target itself writes.
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#        scripts/fuzz.sh --replay [TARGET...]
#   TARGET: table, definition, row, xlsx, docx, cli (all of them when none is named).
#   SECONDS 0 only builds the targets and writes their seeds.
#   --replay runs each target over its checked-in corpus (fuzz/corpus/TARGET), then a fixed
#   number of mutations from a fixed seed: the same inputs every time, for ctest and CI.
#   Open-ended runs (SECONDS) are for finding new faults; grow fuzz/corpus/TARGET from
#   their corpus with the target's -merge=1.
# Exit status 0 when nothing was found; a finding stops its target's run and leaves the
# input as build-fuzz/TARGET-crash-*, -leak-*, -timeout-* or -oom-* (the other targets
# still run). Each run's last lines, with the inputs run, go to build-fuzz/TARGET.log.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KELMORA_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
ALL_TARGETS=(table definition row xlsx docx cli)

RUN_SECONDS=60
REPLAY=0
if [ $# -gt 0 ] && [ "$1" = "--replay" ]; then
  REPLAY=1
  shift
elif [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  RUN_SECONDS="$1"
  shift
fi
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=("${ALL_TARGETS[@]}")
for t in "${TARGETS[@]}"; do
  if [[ ! " ${ALL_TARGETS[*]} " =~ " $t " ]]; then
    echo "fuzz.sh: no target $t (targets: ${ALL_TARGETS[*]})" >&2
    exit 2
  fi
done

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DKELMORA_FUZZ=ON \
    -DKELMORA_BUILD_TESTS=OFF -DKELMORA_BUILD_UI=OFF -DKELMORA_BUILD_BENCH=OFF
fi
# One build for every target; a lock keeps runs started together (ctest -j) from
# building at the same time.
exec 9>"$BUILD/.fuzz-build.lock"
flock 9
nice cmake --build "$BUILD" -j2 --target kelmora_fuzzers
flock -u 9

# The longest input each target is given: packages need room for their zip structure.
max_len() {
  case "$1" in
    xlsx | docx) echo 32768 ;;
    definition | cli) echo 4096 ;;
    *) echo 8192 ;;
  esac
}

# The mutations a replay makes after its corpus, sized to a few seconds each.
replay_runs() {
  case "$1" in
    definition) echo 20000 ;;
    row) echo 5000 ;;
    docx) echo 2000 ;;
    xlsx) echo 1000 ;;
    *) echo 500 ;;
  esac
}

status=0
for t in "${TARGETS[@]}"; do
  program="$BUILD/fuzz/kelmora_${t}_fuzzer"
  seeds="$BUILD/fuzz-seeds/$t"
  corpus="$BUILD/fuzz-corpus/$t"
  mkdir -p "$seeds" "$corpus"
  if [ -z "$(ls -A "$seeds")" ]; then
    KELMORA_FUZZ_SEED="$seeds" "$program"
  fi
  if [ "$REPLAY" -eq 1 ]; then
    # New inputs go to a fresh folder, never into the checked-in corpus.
    found="$BUILD/fuzz-replay/$t"
    rm -rf "$found"
    mkdir -p "$found"
    echo "== $t: replay of $(ls "$ROOT/fuzz/corpus/$t" | wc -l) inputs, then $(replay_runs "$t") runs"
    if ! "$program" "$found" "$ROOT/fuzz/corpus/$t" "$seeds" \
        -seed=1 -runs="$(replay_runs "$t")" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$(max_len "$t")" -artifact_prefix="$BUILD/$t-" -print_final_stats=1 \
        >"$BUILD/$t.log" 2>&1; then
      status=1
      echo "fuzz.sh: $t found a fault; see $BUILD/$t.log" >&2
    fi
    tail -n 25 "$BUILD/$t.log" | grep -E "^(==|SUMMARY|stat::number_of_executed_units|Done)|ERROR|rule" || true
    continue
  fi
  [ "$RUN_SECONDS" -gt 0 ] || continue
  echo "== $t: $RUN_SECONDS s"
  if ! "$program" "$corpus" "$seeds" \
      -max_total_time="$RUN_SECONDS" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$t")" \
      -artifact_prefix="$BUILD/$t-" -print_final_stats=1 >"$BUILD/$t.log" 2>&1; then
    status=1
    echo "fuzz.sh: $t found a fault; see $BUILD/$t.log" >&2
  fi
  tail -n 25 "$BUILD/$t.log" | grep -E "^(==|SUMMARY|stat::number_of_executed_units|Done)|ERROR|rule" || true
done
exit $status
