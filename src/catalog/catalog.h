#pragma once
// Reading the catalogue table TableDefinition without opening it as a page: the row of
// one table (its definition) or the macro rows offered for an export; the definition
// of a table parsed into the layout its files must have.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/table_files.h"

namespace kelmora {

class Session;
struct ParseResult;

// What the shared selection list offers after a macro listing: nothing, the macros of the
// workbook export or those of the document export.
enum class MacroListMode { kNone, kExcelMacros, kWordMacros };

// What reading the catalogue found.
struct CatalogRows {
  // prefix "": 0 when the row of the table was found, 1 when not. prefix "!MX" or "!MW":
  // 1 when the table has no macro, 2 when macros holds "<Exit>", "<No Macro>" and the
  // macro names to offer.
  int status = 1;
  std::string definition;      // the row's trimmed definition (status 0)
  int32_t capacity = 2000;     // the length of the catalogue's Definition column
  std::vector<std::string> macros;
  MacroListMode listMode = MacroListMode::kNone;  // what the selection list offers (status 2)
};

// prefix "": the row of tableName. prefix "!MX" or "!MW": the table's macros (the status
// label then asks to select one). File errors propagate as RuntimeError.
CatalogRows ReadCatalogRows(Session& s, const std::string& tableName, std::string_view prefix);

// The rows of the catalogue read in one pass, for opening many tables one after the other
// (the start-up's discovery) without reading the catalogue once for each: each table's
// definition as ReadCatalogRows finds it. It holds the rows as they were when read.
class CatalogSnapshot {
 public:
  // Reads every live row. File errors propagate as RuntimeError.
  explicit CatalogSnapshot(Session& s);
  // What ReadCatalogRows(s, tableName, "") gave when the snapshot was read.
  CatalogRows Find(const std::string& tableName) const;

 private:
  CatalogRows none_;  // what a name without a row finds (its capacity)
  // By name, trimmed and folded: the trimmed definition of the first row of that name.
  std::unordered_map<std::string, std::string> definitions_;
};

struct LoadResult {
  std::string message;          // empty on success, else the problem text
  int notFound = 0;             // 1 when the catalogue files exist but hold no row for the table
  bool catalogMissing = false;  // the catalogue's data or key file is missing
  std::string definition;       // the definition found, trimmed
  int32_t capacity = 2000;      // the length of the catalogue's Definition column
  std::optional<FileHeader> header;  // the layout the definition gives, after a good parse
};

// Fetches (and unless fetchOnly, parses) the definition of tableName, from snapshot when
// one is given, else from the catalogue's files.
LoadResult LoadDefinition(Session& s, const std::string& tableName, bool fetchOnly,
                          const CatalogSnapshot* snapshot = nullptr);

// True when the folder's catalogue lacks its data or its key file.
bool CatalogFilesMissing(Session& s);

// Shows the parser's messages about a definition, each in its own box, in order.
void ShowParseMessages(Session& s, const ParseResult& parsed);

}  // namespace kelmora
