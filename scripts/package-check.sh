#!/usr/bin/env bash
# The Debian package as a user gets it, checked on this machine (as root or with sudo):
# made by scripts/package.sh, checked by lintian, installed with its dependencies, its
# programs run from the installed place on a fresh folder, its manual page found, its
# desktop entry and metainfo validated, then removed. Each step's time is printed.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
step() { echo "package-check: $1 ($(( SECONDS - started )) s)"; }
started=$SECONDS

TOOLS=(lintian desktop-file-utils appstream man-db)
missing=()
for p in "${TOOLS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}" ||
    { $SUDO apt-get update && $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; }
fi
step "tools ready"

deb="$("$ROOT/scripts/package.sh" | tail -n 1)"
step "package made: $deb"
# Errors fail the check; warnings are shown.
lintian --fail-on error --no-tag-display-limit "$deb"
step "lintian found no error"

if dpkg-query -W -f='${Status}' kelmora 2>/dev/null | grep -q "install ok installed"; then
  echo "package-check: kelmora is already installed here; it is left as it is" >&2
  exit 1
fi
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb"
trap '$SUDO apt-get remove -y kelmora >/dev/null' EXIT
step "installed"

[ "$(command -v kelmora-cli)" = /usr/bin/kelmora-cli ]
[ -x /usr/bin/kelmora ]
/usr/bin/kelmora-cli --version
folder="$(mktemp -d)"
/usr/bin/kelmora-cli "$folder" init
# A fresh folder holds the catalogue, whose own row describes it.
/usr/bin/kelmora-cli "$folder" read TableDefinition --all | grep -q '^TableDefinition,'
rm -rf "$folder"
man -w kelmora-cli
man -w kelmora
[ -f /usr/share/bash-completion/completions/kelmora-cli ]
desktop-file-validate /usr/share/applications/org.kelmora.Kelmora.desktop
# From the menu the window asks for the data folder: it waits in the folder dialog.
grep -qx 'Exec=kelmora --choose-folder' /usr/share/applications/org.kelmora.Kelmora.desktop
home="$(mktemp -d)"
status=0
HOME="$home" QT_QPA_PLATFORM=offscreen timeout 5 /usr/bin/kelmora --choose-folder || status=$?
rm -rf "$home"
[ "$status" -eq 124 ] || { echo "package-check: kelmora --choose-folder ended ($status)" >&2; exit 1; }
appstreamcli validate --no-net /usr/share/metainfo/org.kelmora.Kelmora.metainfo.xml
step "installed programs, manual pages, desktop entry and metainfo checked"

$SUDO apt-get remove -y kelmora
trap - EXIT
! command -v kelmora-cli >/dev/null
step "removed"
