#!/usr/bin/env bash
# Installs, builds and starts Kelmora on a data folder: the one given, or the demo folder
# ~/KelmoraDemo when none is given (made the first time by scripts/demo-folder.sh through
# Kelmora's own commands; once it exists it is opened as it is). An optional "|E" or "|I"
# suffix chooses the language. Also puts Kelmora in the desktop's menu (a .desktop file
# and an icon under ~/.local/share), from where it asks for the folder.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
# Only the window and the command line (which makes the demo folder) are built.
"$ROOT/scripts/build.sh" --target kelmora kelmora-cli
BUILD="${KELMORA_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/install-desktop.sh" "$BUILD/kelmora" || echo "run: the desktop menu entry was not installed" >&2
if [ $# -eq 0 ]; then
  DEMO="${HOME}/KelmoraDemo"
  if [ ! -d "$DEMO" ] || [ -z "$(ls -A "$DEMO")" ]; then
    "$ROOT/scripts/demo-folder.sh" "$DEMO" >/dev/null
  fi
  set -- "$DEMO"
fi
exec "$BUILD/kelmora" "$@"
