#!/usr/bin/env bash
# Installs, builds and starts Kelmora on a data folder: the one given, or a demo folder
# in the home folder when none is given (created empty the first time, so that Kelmora
# sets it up). An optional "|E" or "|I" suffix chooses the language.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
BUILD="${KELMORA_BUILD_DIR:-$ROOT/build}"
if [ $# -eq 0 ]; then
  DEMO="${HOME}/KelmoraDemo"
  mkdir -p "$DEMO"
  set -- "$DEMO"
fi
exec "$BUILD/kelmora" "$@"
