#!/usr/bin/env bash
# Builds Kelmora's Debian package into build/package/ (or $KELMORA_BUILD_DIR/package/) and
# prints its path. Install it with:  sudo apt install ./build/package/kelmora_*.deb
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
BUILD="${KELMORA_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/build.sh" --target kelmora kelmora-cli kelmora_manual_pages kelmora_changelog
rm -rf "$BUILD/package"
(cd "$BUILD" && cpack -G DEB -B "$BUILD/package" > "$BUILD/package.log" 2>&1) || {
  cat "$BUILD/package.log" >&2
  exit 1
}
ls "$BUILD"/package/kelmora_*.deb
