#!/usr/bin/env bash
# Makes a demo data folder through Kelmora's own commands (kelmora-cli), showing its
# features: a Unique and a NotUnique key, indexes, dates and numbers, a Text column with
# line breaks, a SkipLine table with a formula column, a spreadsheet macro, a
# read-protected table (reading password 1234) and a join result.
#   scripts/demo-folder.sh FOLDER
# FOLDER must be missing or empty: a folder that holds anything is never touched.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KELMORA_BUILD_DIR:-$ROOT/build}"
CLI="$BUILD/kelmora-cli"
FOLDER="${1:?usage: scripts/demo-folder.sh FOLDER}"
if [ -d "$FOLDER" ] && [ -n "$(ls -A "$FOLDER")" ]; then
  echo "demo-folder: $FOLDER is not empty; it is left as it is" >&2
  exit 1
fi
mkdir -p "$FOLDER"
k() {
  local said
  if ! said="$("$CLI" "$FOLDER" "$@" 2>&1 >/dev/null)"; then
    echo "demo-folder: kelmora-cli $*: $said" >&2
    exit 1
  fi
}

k init
k define Persons <<'DEF'
' People and their notes: a Unique key, two indexes, a date and a Text column.
FirstName   As String*20   UseAs Key Unique
LastName    As String*20   UseAs Index
BirthDay    As Date        UseAs Index
City        As String*15
Notes       As Text*300
DEF
k --yes create Persons
k insert Persons FirstName=Anna LastName=Rossi BirthDay=1985-03-12 City=Roma "Notes=Prefers tea.
Calls on Mondays."
k insert Persons FirstName=Bruno LastName=Bianchi BirthDay=1979-11-02 City=Milano "Notes=Met at the fair.
Wants the spring catalogue.
Pays by transfer."
k insert Persons FirstName=Carla LastName=Verdi BirthDay=1992-06-30 City=Torino "Notes=New customer."
k insert Persons FirstName=Dario LastName=Rossi BirthDay=1968-01-21 City=Napoli "Notes=Old friend of the house."

k define Orders <<'DEF'
' Orders, one line each in the data file (SkipLine); many orders per person (NotUnique).
' Total is a spreadsheet formula on the exported Qty (c) and Price (d) columns.
Code        As String*6    UseAs Key NotUnique
Person      As String*20   UseAs Index
Qty         As Num*8
Price       As Num*9
Day         As Date        UseAs Index
Total=c*d   As Num*12
SkipLine
DEF
k --yes create Orders
k insert Orders Code=A100 Person=Anna Qty=3 Price=12.5 Day=2026-01-15
k insert Orders Code=A100 Person=Anna Qty=1 Price=99 Day=2026-01-15
k insert Orders Code=B200 Person=Bruno Qty=12 Price=4.2 Day=2026-02-03
k insert Orders Code=C300 Person=Carla Qty=1200000 Price=0.01 Day=2026-03-09
k insert Orders Code=D400 Person=Zoe Qty=2 Price=7 Day=2026-03-10

# A spreadsheet macro offered when Orders is exported to a workbook.
k define 'Orders!MXbold' <<'DEF'
Sub BoldTotals
  Dim sheet As Object
  sheet = ThisComponent.Sheets(0)
  sheet.getCellRangeByName("F1:F100").CharWeight = com.sun.star.awt.FontWeight.BOLD
End Sub
DEF

k define Salaries <<'DEF'
' A table with a reading password (1234).
Name        As String*20   UseAs Key Unique
Salary      As Num*10
DEF
k --yes create Salaries
k insert Salaries Name=Anna Salary=2400
k insert Salaries Name=Bruno Salary=3100
k passwords Salaries 1234 0

# Every order with its person's row (type 1: orders without a person too).
k --yes join Orders Person Persons FirstName 1
echo "$FOLDER"
