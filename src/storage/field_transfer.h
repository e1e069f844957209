#pragma once
// Between what a user types or sees in a field editor and a column value: the typed
// text converted by the column's type (refused when wrong), the stored field shown.
#include <optional>
#include <string>
#include <string_view>

#include "common/value.h"
#include "definitions/column.h"

namespace kelmora {

// The value of typed text for a column: Text right-trimmed and String trimmed, both
// cut (never inside a CR LF) and blank-padded to the length; Date empty (no value) or a date
// (numeric text is never a date); Num a number ("," read as ".", empty as 0) whose text fits the
// field. nullopt when the text is wrong for the column.
std::optional<Value> TransferValue(const ColumnRecord& column, std::string_view typed);

// The text of typed text that a String or Text field keeps before it is fitted to its
// length: Text right-trimmed, String trimmed.
std::string KeptText(const ColumnRecord& column, std::string_view typed);
// text cut at length; a cut that would split a CR LF leaves out the CR too.
std::string CutText(std::string_view text, size_t length);
// True when TransferValue cuts typed text to fit its String or Text field.
bool CutsValue(const ColumnRecord& column, std::string_view typed);
// Every line break of text (LF or CR LF) as CR LF, the form stored in Text values; a
// lone CR stays as it is.
std::string LineBreaksAsCrLf(std::string_view text);

// The key form of a transferred value, as entries hold keys: an empty Date is 0100-01-01.
Value KeyOfValue(const ColumnRecord& column, const Value& value);

// A stored field as a field editor shows it: texts without trailing blanks, numbers as
// stored without padding, dates yyyy-mm-dd (a field holding no date as it stands).
std::string DisplayText(const ColumnRecord& column, std::string_view field);

// True for the SkipLine column, which is never shown.
bool IsSkipLineColumn(const ColumnRecord& column);

}  // namespace kelmora
