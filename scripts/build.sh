#!/usr/bin/env bash
# Configures and builds Kelmora into build/ (or $KELMORA_BUILD_DIR); arguments go to the
# build (for example --target kelmora to build only the window program).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KELMORA_BUILD_DIR:-$ROOT/build}"
# Optimized, with line tables only (-g1): backtraces, gdb's file:line and the sanitizers'
# reports keep their lines, and a file compiles in little more than half the time that
# full debugging information costs (15 s against 27 s for a large test file).
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
fi
cmake --build "$BUILD" -j "$(nproc)" "$@"
