/*
 * Reads the catalogue's data file row by row, using the layout in its key file's header, to serve
 * three callers: the lookup of one table's definition, the listing of a table's macro rows, and a
 * snapshot of all definitions keyed by folded name. ForEachCatalogRow does the file work and hands
 * each live row, with its name deciphered, to a visitor lambda. ReadCatalogRows and
 * CatalogSnapshot differ only in what their visitor keeps and when it stops. LoadDefinition first
 * checks that both catalogue files exist, then parses the definition it finds into a FileHeader
 * unless only the text is wanted.
 */
#include "catalog/catalog.h"

#include <algorithm>

#include "common/text.h"
#include "definitions/parser.h"
#include "platform/file_system.h"
#include "storage/row_codec.h"
#include "storage/session.h"
#include "storage/table_files.h"

namespace kelmora {
namespace {

// Calls visit(name, row) for each live row of the catalogue in the data file's order, the
// name deciphered and not trimmed, until visit returns false; out.capacity takes the
// length of the Definition column. Returns the row's cipher and layout for reading the
// definition of a row visited, or nullopt when the key file gives no layout.
struct CatalogLayout {
  // nameWidth is the Name column's width and so the offset where the Definition column starts in a
  // row; capacity is that column's width; cryptoKey is the key decoded from the header and given
  // to TransformBytes.
  int32_t nameWidth = 0, capacity = 0, cryptoKey = 0;
  // The third argument to TransformBytes is the column's 1-based start in the row: 1 for the name,
  // nameWidth + 1 here. For example, with nameWidth 30 the definition is sliced from index 30 and
  // deciphered from position 31.
  std::string Definition(std::string_view row) const {
    return Trim(
        TransformBytes(row.substr(static_cast<size_t>(nameWidth), static_cast<size_t>(capacity)),
                       cryptoKey, nameWidth + 1));
  }
};

template <typename Visit>
std::optional<CatalogLayout> ForEachCatalogRow(Session& s, CatalogRows& out, Visit visit) {
  FileHeader h;
  {
    // The key file is opened in its own scope, so it is closed again before the data file is
    // opened.
    auto key = s.OpenTableFile(KeyFileName(s.CatalogName), platform::OpenMode::kRead);
    h = ReadHeader(*key);
  }
  // Without a second column there is no Definition column, and a row length of zero would make the
  // chunk size below divide by zero.
  if (h.Columns.size() < 2 || h.RowLength <= 0) return std::nullopt;  // no layout to read rows with
  CatalogLayout layout;
  layout.nameWidth = h.Columns[0].Length;
  layout.capacity = out.capacity = h.Columns[1].Length;
  layout.cryptoKey = DecodeThreeByte(h.CryptoKeyBytes);
  const size_t rowLength = static_cast<size_t>(h.RowLength);

  auto data = s.OpenTableFile(DataFileName(s.CatalogName), platform::OpenMode::kRead);
  // About 1 MiB of whole rows is read at a time. For example, rowLength 2030 gives 516 rows, or
  // 1,047,480 bytes per read. A row longer than 1 MiB still gets one row per chunk.
  const size_t rowsPerChunk = std::max<size_t>(1, (1u << 20) / rowLength);
  for (uint64_t offset = 0;; offset += rowsPerChunk * rowLength) {
    std::string chunk = data->ReadString(offset, rowsPerChunk * rowLength);
    // A trailing piece shorter than rowLength is not a row and is skipped.
    for (size_t at = 0; at + rowLength <= chunk.size(); at += rowLength) {
      std::string_view row = std::string_view(chunk).substr(at, rowLength);
      if (IsDeletedRow(row)) continue;
      if (!visit(TransformBytes(row.substr(0, layout.nameWidth), layout.cryptoKey, 1), row, layout))
        return layout;
    }
    // A short chunk means the end of the file was reached. After a full chunk more rows may
    // follow, so the loop reads again, even if that read is empty.
    if (chunk.size() < rowsPerChunk * rowLength) break;
  }
  return layout;
}

}  // namespace

// With an empty prefix, the scan stops at the first row whose trimmed name equals the trimmed
// tableName, ignoring letter case. With a prefix, every row is scanned for names that start with
// tableName followed by the prefix.
CatalogRows ReadCatalogRows(Session& s, const std::string& tableName, std::string_view prefix) {
  CatalogRows out;
  const bool macros = !prefix.empty();
  std::vector<std::string> found;
  const std::string wanted = Trim(tableName);
  // For example, table "Orders" with "!MX" matches the row "Orders!MXTotals", while a row named
  // "Orders" alone is too short to match.
  const std::string macroStart = wanted + std::string(prefix);
  ForEachCatalogRow(
      s, out, [&](const std::string& name, std::string_view row, const CatalogLayout& layout) {
        if (!macros) {
          if (!EqualText(Trim(name), wanted)) return true;
          out.definition = layout.Definition(row);
          out.status = 0;
          return false;
        }
        if (name.size() >= macroStart.size() &&
            EqualText(std::string_view(name).substr(0, macroStart.size()), macroStart))
          found.push_back(TrimRight(name));
        return true;
      });
  // In macro mode with no matching row, status stays 1, and definition and macros stay empty.
  if (!macros || found.empty()) return out;
  // The two fixed entries come first, so callers look for macro names from index 2 on.
  out.macros.assign({"<Exit>", "<No Macro>"});
  out.macros.insert(out.macros.end(), found.begin(), found.end());
  // Any prefix other than "!MX" is taken as the document export's.
  const bool excel = EqualText(prefix, "!MX");
  out.listMode = excel ? MacroListMode::kExcelMacros : MacroListMode::kWordMacros;
  out.status = 2;
  s.dialogs().Status(s.T(excel ? Msg::SelectExcelMacro : Msg::SelectWordMacro));
  return out;
}

// Only the first row of each folded name is kept, as ReadCatalogRows stops at its first match.
// none_ receives the Definition column's capacity during the pass; if the key file gives no
// layout, none_ keeps the default capacity and the map stays empty.
CatalogSnapshot::CatalogSnapshot(Session& s) {
  ForEachCatalogRow(
      s, none_, [&](const std::string& name, std::string_view row, const CatalogLayout& layout) {
        const std::string key = UpperCase(Trim(name));
        if (!definitions_.count(key)) definitions_.emplace(key, layout.Definition(row));
        return true;
      });
}

CatalogRows CatalogSnapshot::Find(const std::string& tableName) const {
  // Starting from none_ means a name without a row still reports the catalogue's capacity, with
  // status 1.
  CatalogRows out = none_;
  if (auto it = definitions_.find(UpperCase(Trim(tableName))); it != definitions_.end()) {
    out.definition = it->second;
    out.status = 0;
  }
  return out;
}

bool CatalogFilesMissing(Session& s) {
  return !s.fs().FileExists(s.TablePath(DataFileName(s.CatalogName))) ||
         !s.fs().FileExists(s.TablePath(KeyFileName(s.CatalogName)));
}

void ShowParseMessages(Session& s, const ParseResult& parsed) {
  for (const ParseMessage& m : parsed.Messages) s.dialogs().Message(m.text, m.title);
}

LoadResult LoadDefinition(Session& s, const std::string& tableName, bool fetchOnly,
                          const CatalogSnapshot* snapshot) {
  LoadResult r;
  // Both files are checked before either is reported, so the message can say whether the data file
  // alone or both files are missing.
  const bool data = s.fs().FileExists(s.TablePath(DataFileName(s.CatalogName)));
  const bool key = s.fs().FileExists(s.TablePath(KeyFileName(s.CatalogName)));
  if (!data) {
    r.message = s.T(key ? Msg::CatalogDataMissing : Msg::CatalogBothMissing);
    r.catalogMissing = true;
    return r;
  }
  if (!key) {
    r.message = s.T(Msg::CatalogKeyMissing);
    r.catalogMissing = true;
    return r;
  }
  // The capacity is passed on even when no row is found, so callers can still check a new text
  // against it.
  const CatalogRows row = snapshot ? snapshot->Find(tableName) : ReadCatalogRows(s, tableName, "");
  r.capacity = row.capacity;
  if (row.status != 0) {
    r.notFound = 1;
    r.message = s.T(Msg::DefinitionNotFound);
    return r;
  }
  r.definition = row.definition;
  if (fetchOnly) return r;
  ParseResult p = ParseDefinition({s.English(), r.definition, r.capacity}, tableName, r.definition);
  // The parser's messages are shown before the error check, so they appear even when the
  // definition is refused.
  ShowParseMessages(s, p);
  // A row length above INT32_MAX would not fit the header's int32_t RowLength field.
  if (p.Error() || p.RowLength > INT32_MAX) {
    r.message = s.T(Msg::WrongDefinition);
    return r;
  }
  FileHeader h;
  h.FormatMark = kFormatMark;
  h.SetColumns(p.Columns);
  h.RowLength = static_cast<int32_t>(p.RowLength);
  h.KeyUnique = p.KeyUnique;
  h.SkipLineFlag = p.SkipLineFlag;
  r.header = h;
  return r;
}

}  // namespace kelmora
