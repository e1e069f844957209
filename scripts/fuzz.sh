#!/usr/bin/env bash
# Builds the libFuzzer target into build-fuzz/ (or $KELMORA_FUZZ_BUILD_DIR) with clang and
# the sanitizers, then runs it for SECONDS seconds (default 60) from a seed corpus of a
# sound table. Usage: scripts/fuzz.sh [SECONDS]. Exit status 0 when nothing was found; a
# finding leaves its input as build-fuzz/crash-*, leak-*, timeout-* or oom-*.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KELMORA_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
RUN_SECONDS="${1:-60}"

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DKELMORA_FUZZ=ON \
    -DKELMORA_BUILD_TESTS=OFF -DKELMORA_BUILD_UI=OFF -DKELMORA_BUILD_BENCH=OFF
fi
cmake --build "$BUILD" -j2 --target kelmora_table_fuzzer

# The seed: the files of a sound table (three rows, one deleted), which the target itself
# writes when asked, packed as it reads its input.
SEEDS="$BUILD/fuzz-seeds"
CORPUS="$BUILD/fuzz-corpus"
mkdir -p "$SEEDS"
if [ ! -s "$SEEDS/sound-table" ]; then
  KELMORA_FUZZ_SEED="$SEEDS/sound-table" "$BUILD/fuzz/kelmora_table_fuzzer"
fi
mkdir -p "$CORPUS"

"$BUILD/fuzz/kelmora_table_fuzzer" "$CORPUS" "$SEEDS" \
  -max_total_time="$RUN_SECONDS" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
  -artifact_prefix="$BUILD/" -print_final_stats=1
