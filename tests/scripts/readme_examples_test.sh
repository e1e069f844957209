#!/usr/bin/env bash
# The command-line examples of the README, run in their order on a fresh demo folder: each
# must succeed (exit 0). ~/KelmoraDemo and /tmp/ stand for folders of the test's own.
#   readme_examples_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
SRC="$1"
export KELMORA_BUILD_DIR="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
"$SRC/scripts/demo-folder.sh" "$WORK/Demo" >/dev/null
mkdir -p "$WORK/bin"
ln -s "$2/kelmora-cli" "$WORK/bin/kelmora-cli"
export PATH="$WORK/bin:$PATH"
n=0
while IFS= read -r line; do
  command="${line#    }"
  command="${command%%   #*}"
  command="${command//\/tmp\//$WORK/}"
  command="${command//\~\/KelmoraDemo/$WORK/Demo}"
  n=$((n + 1))
  if ! said="$(bash -c "$command" 2>&1 >/dev/null)"; then
    echo "FAIL: example $n: $line" >&2
    echo "$said" >&2
    exit 1
  fi
done < <(sed -n '/^<!-- cli-examples -->$/,/^<!-- \/cli-examples -->$/p' "$SRC/README.md" | grep '^    ')
[ "$n" -ge 30 ] || { echo "FAIL: only $n examples found" >&2; exit 1; }
echo "ok: $n examples"
