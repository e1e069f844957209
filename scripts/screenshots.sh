#!/usr/bin/env bash
# Pictures of the real window under Xvfb, for people to look at the thing: every page of
# a fresh demo folder (with a copy of Persons, whose page warns that its catalogue row is
# missing), an enlarged Text field, a value list, the window at 800x500 and 1600x1000,
# the progress dialog while a table of a million rows is reorganized and the box that
# reports it done, the grid of that table scrolled to its middle and filtered with its count;
# all of it at scale factor 1 and 2.
#   scripts/screenshots.sh [OUTDIR]        (default docs/screenshots)
# OUTDIR/scale-1 and OUTDIR/scale-2 get the pictures; docs/screenshot.png is the first page.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${1:-$ROOT/docs/screenshots}"
"$ROOT/scripts/setup.sh"
need=()
for p in xvfb xauth; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}" \
    || { $SUDO apt-get update && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}"; }
fi
"$ROOT/scripts/build.sh" >/dev/null
BUILD="${KELMORA_BUILD_DIR:-$ROOT/build}"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
"$ROOT/scripts/demo-folder.sh" "$WORK/Demo"
"$BUILD/kelmora-cli" "$WORK/Demo" copy Persons PersonsCopy >/dev/null
# The large table: rows written straight into its data file by the benchmark's generator.
"$BUILD/bench/kelmora_bench" --generate-only --rows 1000000 --folder "$WORK/Big" \
  --sqlite "$WORK/Big.sqlite" >/dev/null

for scale in 1 2; do
  w=$((1700 * scale)); h=$((1100 * scale))
  mkdir -p "$OUT/scale-$scale"
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale \
    xvfb-run -a -s "-screen 0 ${w}x${h}x24" \
    "$BUILD/tests/kelmora_screenshots" "$OUT/scale-$scale" "$WORK/Demo" "$WORK/Big"
done
cp "$OUT/scale-1/page-Persons.png" "$ROOT/docs/screenshot.png"
