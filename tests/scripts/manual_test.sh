#!/usr/bin/env bash
# The manual pages the build writes from kelmora-cli's help: groff reads them without a
# warning, and kelmora-cli(1) shows every command that `kelmora-cli help` lists, with its
# synopsis and example, and every option.
#   manual_test.sh BUILD_DIR
set -uo pipefail
BUILD="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
for page in kelmora-cli kelmora; do
  [ -f "$BUILD/share/$page.1.gz" ] || fail "no $page.1.gz"
  warnings="$(zcat "$BUILD/share/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)"
  [ -z "$warnings" ] || fail "groff warns on $page(1): $warnings"
done
shown="$(zcat "$BUILD/share/kelmora-cli.1.gz" | groff -man -Tutf8 -P -cbou 2>/dev/null | tr -s ' \n' '  ')"
commands="$("$BUILD/kelmora-cli" help | sed -n '/^Commands/,$p' | tail -n +2 | awk '{print $1}')"
[ -n "$commands" ] || fail "no commands in the help"
for command in $commands; do
  help="$("$BUILD/kelmora-cli" help "$command")"
  synopsis="$(printf '%s\n' "$help" | head -1 | sed 's/^usage: kelmora-cli \[OPTIONS\] FOLDER\[|LANG\] //')"
  example="$(printf '%s\n' "$help" | tail -1 | sed 's/^ *//')"
  [[ $shown == *"$synopsis"* ]] || fail "kelmora-cli(1) lacks the synopsis of $command: $synopsis"
  [[ $shown == *"$example"* ]] || fail "kelmora-cli(1) lacks the example of $command: $example"
done
for option in --answer --answers-file --yes --help --version; do
  [[ $shown == *"$option"* ]] || fail "kelmora-cli(1) lacks $option"
done
echo ok
