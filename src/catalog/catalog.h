#pragma once
// Reading the catalogue table TableDefinition without opening it as a page: the row of
// one table (its definition) or the macro rows offered for an export; the definition
// of a table parsed into the layout its files must have.
#include <string>
#include <string_view>
#include <vector>

namespace kelmora {

class Session;
struct ParseResult;

// ListMode values: what the shared selection list is offering.
inline constexpr int kListExcelMacros = 2;
inline constexpr int kListWordMacros = 3;

// prefix "": finds the row of tableName; 0 found (CurrentDefinition holds its trimmed
// definition), 1 not found.
// prefix "!MX" or "!MW": the table's macros; 1 when there is none, 2 when macroList holds
// "<Exit>", "<No Macro>" and the macro names to offer (ListMode and the status label set).
// File errors propagate as RuntimeError.
int ReadCatalogRows(Session& s, const std::string& tableName, std::string_view prefix,
                    std::vector<std::string>* macroList = nullptr);

struct LoadResult {
  std::string message;  // empty on success, else the problem text
  int notFound = 0;     // 1 when the catalogue files exist but hold no row for the table
};

// Fetches (and unless fetchOnly, parses) the definition of tableName. Sets
// CatalogMissing, CurrentDefinition and, after a good parse, DefinitionHeader.
LoadResult LoadDefinition(Session& s, const std::string& tableName, bool fetchOnly);

// Shows the parser's messages about a definition, each in its own box, in order.
void ShowParseMessages(Session& s, const ParseResult& parsed);

}  // namespace kelmora
