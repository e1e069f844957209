#!/usr/bin/env bash
# The bash completion that the build writes from kelmora-cli's help, driven as bash drives
# it (COMP_WORDS, COMP_CWORD) on a demo folder: commands, options, the folder's tables,
# a table's columns where a command takes one, and a folder that is not a data folder left
# untouched.
#   completion_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
SRC="$1"
export KELMORA_BUILD_DIR="$2"
CLI="$2/kelmora-cli"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$SRC/scripts/demo-folder.sh" "$WORK/Demo" >/dev/null || fail "demo folder"
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || fail "bash-completion is not installed"
source "$2/share/kelmora-cli.bash-completion" || fail "no completion script"

# The completions of a command line whose last word is being typed.
complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _kelmora_cli
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
expect() {
  local want="$1"
  shift
  local got
  got="$(complete_line "$@")"
  [ "$got" = "$want" ] || fail "completing '$*': got '$got', want '$want'"
}

D="$WORK/Demo"
expect "read redefine rename repair restore " "$CLI" "$D" re
expect "export " "$CLI" "$D" ex
expect "check columns copy copy-all copy-to create crypto-key " "$CLI" --yes "$D" c
expect "Orders " "$CLI" "$D" read Or
expect "J_Orders_Persons " "$CLI" --answer 1234 "$D" sorted J_
expect "--all --answer --answers-file --by --first --help --key --last --next --where --yes " "$CLI" "$D" read Persons --
expect "BirthDay " "$CLI" "$D" read Persons --by Bi
expect "Code Day Person Price Qty Total " "$CLI" "$D" sorted Orders ""
expect "City= " "$CLI" "$D" insert Persons FirstName=Elena Ci
expect "--answer --answers-file --from --help --yes " "$CLI" "$D" insert Persons --
expect "Person Price " "$CLI" "$D" join Persons FirstName Orders P
# A key value is typed, not completed.
expect "" "$CLI" "$D" update Persons ""
expect "Code,Person Code,Price " "$CLI" "$D" export Orders xlsx --columns Code,P
expect "dlm " "$CLI" "$D" export Orders d
expect "columns " "$CLI" help colu
# A folder that is not a data folder gives no tables and stays as it was.
mkdir "$WORK/Empty"
expect "" "$CLI" "$WORK/Empty" read ""
[ -z "$(ls -A "$WORK/Empty")" ] || fail "completion changed a folder that is not a data folder"
echo ok
