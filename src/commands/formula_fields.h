#pragma once
// The values a page's formula fields show: each formula column's value computed from the
// row shown, as the spreadsheet computes it from the row's workbook export with every
// column exported (a formula's letters name the table's columns in order).
#include <optional>
#include <string>
#include <vector>

#include "common/value.h"

namespace kelmora {
struct TableDesc;
}  // namespace kelmora

namespace kelmora::commands {

// By column (0-based): the text a formula column's field shows for the row values (as a
// record command gives them back); nullopt for a column without a formula.
std::vector<std::optional<std::string>> FormulaFieldTexts(const TableDesc& table,
                                                          const std::vector<Value>& values);

// The letters by which a formula names the n-th column (1-based: a, b, ... z, aa, ... zz);
// empty beyond the 702nd.
std::string FormulaLetters(int n);

}  // namespace kelmora::commands
