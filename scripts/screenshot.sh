#!/usr/bin/env bash
# Takes a screenshot of the real window under Xvfb, for people to look at the thing.
#   scripts/screenshot.sh [OUTPUT.png] [FOLDER]
# Without a folder, a fresh demo folder is made in a temporary place.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${1:-$ROOT/docs/screenshot.png}"
"$ROOT/scripts/setup.sh"
need=()
for p in xvfb x11-apps imagemagick; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}" \
    || { $SUDO apt-get update && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}"; }
fi
"$ROOT/scripts/build.sh" >/dev/null
BUILD="${KELMORA_BUILD_DIR:-$ROOT/build}"

FOLDER="${2:-}"
if [ -z "$FOLDER" ]; then
  FOLDER="$(mktemp -d)/Demo"
  mkdir -p "$FOLDER"
  CLI="$BUILD/kelmora-cli"
  "$CLI" "$FOLDER" init 2>/dev/null
  "$CLI" "$FOLDER" insert TableDefinition Name=Persons \
    "Definition=FirstName    As String*20  UseAs Key Unique
LastName     As String*20
BirthDay     As Date
Age          As Num*3      UseAs Index" 2>/dev/null
fi

xvfb-run -a -s "-screen 0 1100x520x24" bash -c '
  "$0" "$1" & pid=$!
  sleep 3
  xwd -root -silent | convert xwd:- -crop 1060x480+0+0 "$2"
  kill $pid' "$BUILD/kelmora" "$FOLDER" "$OUT"
echo "$OUT"
