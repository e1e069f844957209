#pragma once
// The two small languages an export hands to the office suite: a formula column's formula,
// turned from column letters into cell references, and a stored macro's procedure name.
#include <cstdint>
#include <string>
#include <string_view>

namespace kelmora {

// The spreadsheet formula of a formula column's text (what follows the "=" of its name,
// "=" included) for sheet row `row`: the text upper-cased, "," made ".", and every run of
// one or two letters that is not followed by "(" given the row number, so that
// =(c-d)/e*0,1 becomes =(C2-D2)/E2*0.1 on row 2 and SUM( keeps its name. Digits after the
// letters follow that "2" on row 2 (b1 is B21) and the reference moves down a row with
// each later row (B22 on row 3), as the formula of row 2 filled down its column would.
std::string ConvertFormulaForRow(std::string_view formula, int64_t row);
// The formula of the first data row (row 2).
std::string ConvertFormula(std::string_view formula);

// The procedure a macro text declares: the first line that, trimmed, is not empty, is no
// comment (') and starts with "Sub " (letter case ignored); the name is what follows,
// trimmed, up to the first blank, "(" or other character below "*". Lines end in CR LF
// (a lone LF is taken as a line end too). False when there is no such line or its name
// is empty.
bool MacroName(std::string_view macro, std::string& name);

}  // namespace kelmora
