#!/usr/bin/env bash
# Puts Kelmora in the desktop's menu for this user: a .desktop file whose command asks
# for the data folder, and the icon.
#   scripts/install-desktop.sh [PATH-TO-kelmora]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PROGRAM="$(realpath "${1:-$ROOT/build/kelmora}")"
DATA="${XDG_DATA_HOME:-$HOME/.local/share}"
mkdir -p "$DATA/applications" "$DATA/icons/hicolor/scalable/apps"
install -m 644 "$ROOT/data/kelmora.svg" "$DATA/icons/hicolor/scalable/apps/kelmora.svg"
# The path goes into the Exec line quoted, as the desktop entry format asks.
quoted="\"$(printf '%s' "$PROGRAM" | sed 's/[\\"`$]/\\&/g')\""
sed "s|@KELMORA@|$(printf '%s' "$quoted" | sed 's/[|&\\]/\\&/g')|" "$ROOT/data/kelmora.desktop.in" \
  > "$DATA/applications/kelmora.desktop"
chmod 644 "$DATA/applications/kelmora.desktop"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$DATA/applications" || true
echo "$DATA/applications/kelmora.desktop"
