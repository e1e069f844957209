#!/usr/bin/env bash
# Installs, builds and runs every test of Kelmora; then builds it again with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan, or $KELMORA_ASAN_BUILD_DIR;
# no benchmark) and runs every test there too. Arguments go to both ctest runs.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
BUILD="${KELMORA_BUILD_DIR:-$ROOT/build}"
export QT_QPA_PLATFORM=offscreen
(cd "$BUILD" && ctest --output-on-failure -j "$(nproc)" "$@")

# The sanitized run: any finding stops the program that made it (the programs carry
# halt_on_error and their own exit status as default ASAN_OPTIONS and UBSAN_OPTIONS, see
# cmake/sanitizer_options.cpp) and fails its test.
ASAN_BUILD="${KELMORA_ASAN_BUILD_DIR:-$ROOT/build-asan}"
# Line tables only (-g1), as in the main build: the sanitizers' reports keep file and line,
# and the unoptimized build compiles in much less time than with full debugging information.
if [ ! -f "$ASAN_BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1" \
    -DKELMORA_SANITIZE=ON -DKELMORA_BUILD_BENCH=OFF
fi
cmake --build "$ASAN_BUILD" -j "$(nproc)"
(cd "$ASAN_BUILD" && ctest --output-on-failure -j "$(nproc)" "$@")
