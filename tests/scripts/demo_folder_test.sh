#!/usr/bin/env bash
# The demo folder: made through kelmora-cli with the tables the README describes, sound
# by the integrity check, the protected table refusing a read without its password, and a
# folder that holds anything left untouched.
#   demo_folder_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
SRC="$1"
export KELMORA_BUILD_DIR="$2"
CLI="$2/kelmora-cli"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$SRC/scripts/demo-folder.sh" "$WORK/Demo" >/dev/null
tables="$("$CLI" "$WORK/Demo" tables 2>/dev/null | cut -f1,2 | tr '\t\n' ': ')"
[ "$tables" = "J_Orders_Persons:5 Orders:5 Persons:4 Salaries:2 TableDefinition:6 " ] || fail "tables: $tables"
[ "$("$CLI" "$WORK/Demo" check 2>/dev/null)" = "ok" ] || fail "check"
"$CLI" "$WORK/Demo" read Salaries --all >/dev/null 2>&1 && fail "Salaries read without its password"
"$CLI" "$WORK/Demo" --answer 1234 read Salaries --all 2>/dev/null | grep -q '^Bruno,3100$' || fail "Salaries with 1234"
# A Text value with its line breaks.
"$CLI" "$WORK/Demo" read Persons --key Bruno 2>/dev/null | tr -d '\r' | grep -qx 'Wants the spring catalogue.' || fail "Notes"

# A folder that holds anything is not touched.
mkdir "$WORK/Mine"
echo "mine" > "$WORK/Mine/notes.txt"
"$SRC/scripts/demo-folder.sh" "$WORK/Mine" 2>/dev/null && fail "a non-empty folder was used"
[ "$(ls -A "$WORK/Mine")" = "notes.txt" ] || fail "the non-empty folder was changed"
echo ok
