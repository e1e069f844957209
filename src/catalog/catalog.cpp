#include "catalog/catalog.h"

#include <algorithm>

#include "common/text.h"
#include "definitions/parser.h"
#include "platform/file_system.h"
#include "storage/row_codec.h"
#include "storage/session.h"
#include "storage/table_files.h"

namespace kelmora {

CatalogRows ReadCatalogRows(Session& s, const std::string& tableName, std::string_view prefix) {
  CatalogRows out;
  const bool macros = !prefix.empty();
  std::vector<std::string> found;

  FileHeader h;
  {
    auto key = s.OpenTableFile(KeyFileName(s.CatalogName), platform::OpenMode::kRead);
    h = ReadHeader(*key);
  }
  if (h.Columns.size() < 2 || h.RowLength <= 0) return out;  // no layout to read rows with
  const int32_t nameWidth = h.Columns[0].Length;
  out.capacity = h.Columns[1].Length;
  const int32_t cryptoKey = DecodeThreeByte(h.CryptoKeyBytes);
  const size_t rowLength = static_cast<size_t>(h.RowLength);

  auto data = s.OpenTableFile(DataFileName(s.CatalogName), platform::OpenMode::kRead);
  const size_t rowsPerChunk = std::max<size_t>(1, (1u << 20) / rowLength);
  const std::string wanted = Trim(tableName);
  const std::string macroStart = wanted + std::string(prefix);
  for (uint64_t offset = 0;; offset += rowsPerChunk * rowLength) {
    std::string chunk = data->ReadString(offset, rowsPerChunk * rowLength);
    for (size_t at = 0; at + rowLength <= chunk.size(); at += rowLength) {
      std::string_view row = std::string_view(chunk).substr(at, rowLength);
      if (IsDeletedRow(row)) continue;
      std::string name = TransformBytes(row.substr(0, nameWidth), cryptoKey, 1);
      if (!macros) {
        if (EqualText(Trim(name), wanted)) {
          out.definition =
              Trim(TransformBytes(row.substr(nameWidth, out.capacity), cryptoKey, nameWidth + 1));
          out.status = 0;
          return out;
        }
      } else if (name.size() >= macroStart.size() &&
                 EqualText(std::string_view(name).substr(0, macroStart.size()), macroStart)) {
        found.push_back(TrimRight(name));
      }
    }
    if (chunk.size() < rowsPerChunk * rowLength) break;
  }
  if (!macros || found.empty()) return out;
  out.macros.assign({"<Exit>", "<No Macro>"});
  out.macros.insert(out.macros.end(), found.begin(), found.end());
  const bool excel = EqualText(prefix, "!MX");
  out.listMode = excel ? MacroListMode::kExcelMacros : MacroListMode::kWordMacros;
  out.status = 2;
  s.dialogs().Status(s.T(excel ? Msg::SelectExcelMacro : Msg::SelectWordMacro));
  return out;
}

bool CatalogFilesMissing(Session& s) {
  return !s.fs().FileExists(s.TablePath(DataFileName(s.CatalogName))) ||
         !s.fs().FileExists(s.TablePath(KeyFileName(s.CatalogName)));
}

void ShowParseMessages(Session& s, const ParseResult& parsed) {
  for (const ParseMessage& m : parsed.Messages) s.dialogs().Message(m.text, m.title);
}

LoadResult LoadDefinition(Session& s, const std::string& tableName, bool fetchOnly) {
  LoadResult r;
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
  const CatalogRows row = ReadCatalogRows(s, tableName, "");
  r.capacity = row.capacity;
  if (row.status != 0) {
    r.notFound = 1;
    r.message = s.T(Msg::DefinitionNotFound);
    return r;
  }
  r.definition = row.definition;
  if (fetchOnly) return r;
  ParseResult p = ParseDefinition({s.English(), r.definition, r.capacity}, tableName, r.definition);
  ShowParseMessages(s, p);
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
