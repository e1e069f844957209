/*
 * Builds and checks catalogue rows. WriteDefinition turns the layout in a key file's header into
 * definition text and compares its length with the catalogue's Definition column width, which
 * DefinitionCapacity reads from the catalogue's own key file. CheckNewDefinitionRow validates a
 * row about to be inserted and uses LoadDefinition to detect an existing name.
 * CatalogRowFromKeyFile looks up the table's row through a cursor on the catalogue's page,
 * rebuilds the text with WriteDefinition, updates or inserts the row, and then seeks again to
 * return what was stored.
 */
#include "catalog/definition_rows.h"

#include "catalog/catalog.h"
#include "common/errors.h"
#include "common/text.h"
#include "definitions/parser.h"
#include "definitions/writer.h"
#include "platform/file_system.h"
#include "storage/header_check.h"
#include "storage/row_write.h"
#include "storage/session.h"
#include "storage/table_cursor.h"
#include "storage/table_files.h"

namespace kelmora {
namespace {

FileHeader CatalogHeader(Session& s) {
  auto key = s.OpenFile(s.TablePath(KeyFileName(s.CatalogName)), platform::OpenMode::kRead);
  return ReadHeader(*key);
}

PromptContext Prompts(Session& s) { return {s.dialogs(), s.English(), s.ProgramTitle()}; }

}  // namespace

int32_t DefinitionCapacity(Session& s) {
  const FileHeader h = CatalogHeader(s);
  // A header with fewer than two columns gives 0, so any non-empty text then counts as too long in
  // WriteDefinition.
  return h.Columns.size() >= 2 ? h.Columns[1].Length : 0;
}

WrittenDefinition WriteDefinition(Session& s, const std::string& tableName,
                                  const std::string& keyPath) {
  WrittenDefinition w;
  HeaderReading read;
  {
    // The key file is closed at the end of this scope, before the catalogue's key file is read and
    // any box is shown.
    auto key = s.OpenFile(keyPath, platform::OpenMode::kRead);
    read = ReadCheckedHeader(*key, 0);
  }
  // A header whose columns cannot be read gives no definition at all.
  if (!read.ColumnsReadable()) {
    ReportDamagedTable(s, tableName);
    w.error = 1;
    return w;
  }
  const FileHeader& h = read.header;
  w.text = DefinitionText(h.Columns, h.KeyUnique);
  const int32_t capacity = DefinitionCapacity(s);
  // The size is widened to a signed type so that it is compared with capacity as a number. For
  // example, capacity 0 and a 12-byte text count as too long.
  if (static_cast<int64_t>(w.text.size()) > capacity) {
    w.error = 1;
    s.dialogs().Message(s.T(Msg::DefinitionTooLong1) + std::to_string(w.text.size()) +
                            s.T(Msg::DefinitionTooLongShort2),
                        s.ProgramTitle());
  } else {
    // On success the box shows the text itself; on failure the box above shows only its length.
    s.dialogs().Message(s.T(Msg::DefinitionWillBeStored) + "\r\r" + w.text, s.ProgramTitle());
  }
  return w;
}

bool CheckNewDefinitionRow(Session& s, const std::string& rawName,
                           const std::string& rawDefinition) {
  const std::string name = Trim(rawName), definition = Trim(rawDefinition);
  // Trimming first means a name or definition made only of spaces counts as empty.
  if (name.empty() || definition.empty()) {
    s.dialogs().Message(s.T(Msg::NameOrDefinitionEmpty), s.ProgramTitle());
    return false;
  }
  const NameCheck check = CheckTableOrMacroName(Prompts(s), name);
  if (check.result != 0) return false;
  // Only the text is fetched, not parsed. An empty message means a row of that name exists. When a
  // catalogue file is missing, the message is also non-empty, so the checks go on.
  const LoadResult existing = LoadDefinition(s, name, true);
  if (existing.message.empty()) {
    s.dialogs().Message(s.T(Msg::DefinitionOrMacroExists), s.ProgramTitle());
    return false;
  }
  // Only a table definition whose key file does not exist yet is parsed. A macro, or a table whose
  // files already exist, faces only the length check below.
  if (!check.macro && !s.fs().FileExists(s.TablePath(KeyFileName(name)))) {
    ParseResult parsed =
        ParseDefinition({s.English(), definition, existing.capacity}, name, definition);
    ShowParseMessages(s, parsed);
    return !parsed.Error();
  }
  // Stored without parsing; a text the Definition column cannot hold would be cut.
  if (static_cast<int64_t>(definition.size()) > existing.capacity) {
    s.dialogs().Message(s.T(Msg::DefinitionTooLong1) + std::to_string(definition.size()) +
                            s.T(Msg::DefinitionTooLong2),
                        name);
    return false;
  }
  return true;
}

RebuiltRow CatalogRowFromKeyFile(Session& s, const std::string& tableName,
                                 const std::string& keyPath, bool create) {
  RebuiltRow out;
  const int catalog = s.PageOf(s.CatalogName);
  // The catalogue must be open on a page, because its column layout is read from that page's
  // descriptor.
  if (CatalogFilesMissing(s) || catalog == 0) {
    out.result = 99;
    return out;
  }
  const std::vector<ColumnRecord>& columns = s.Table(catalog).Layout.Columns;
  if (columns.size() < 2) {
    out.result = 99;
    return out;
  }
  const std::string nameColumn = Trim(columns[0].Name);
  // The key is padded to the Name column's width so the seek compares a full-width value.
  const Value key(PadRight(Trim(tableName), static_cast<size_t>(columns[0].Length)));
  const bool found = TableCursor(s, s.CatalogName, nameColumn).Seek(key).status == RowStatus::kOk;
  // With no row and create not set, the result is 0 and values stays empty.
  if (!found && !create) return out;
  const WrittenDefinition written = WriteDefinition(s, tableName, keyPath);
  if (written.error != 0) {
    out.result = 1;
    return out;
  }
  std::vector<Value> values = {key, Value(written.text)};
  const RowResult r =
      found ? UpdateRow(s, s.CatalogName, values) : InsertRow(s, s.CatalogName, values);
  // The row result is reported before its status is checked, whatever that status is.
  ReportRowResult(s, s.CatalogName, r);
  if (r.status != RowStatus::kOk) {
    if (!r.message.empty()) s.dialogs().Message(r.message, s.T(Msg::TableTitle) + s.CatalogName);
    out.result = 1;
    return out;
  }
  // The row is sought again so the page shows it as it was stored.
  const RowResult shown = TableCursor(s, s.CatalogName, nameColumn).Seek(key);
  out.values = shown.values;
  return out;
}

}  // namespace kelmora
