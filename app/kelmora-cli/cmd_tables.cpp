#include "cli.h"
#include "commands.h"
#include "common/errors.h"
#include "common/text.h"
#include "definitions/column.h"
#include "platform/file_system.h"
#include "storage/field_transfer.h"
#include "storage/session.h"
#include "storage/table_files.h"

namespace kelmora::cli {

void ValidateTables(const std::vector<Word>& words) {
  if (!words.empty()) throw UsageError("tables takes no arguments");
}

// One line per page: name, live rows, deleted rows, file state, warning.
int CmdTables(Context& c) {
  Session& s = c.session;
  for (int p = 1; p <= s.OpenTableCount(); ++p) {
    const TableDesc& t = s.Table(p);
    int32_t deleted = 0;
    const std::string keyPath = s.TablePath(KeyFileName(t.TableName));
    try {
      if (s.fs().FileExists(keyPath)) {
        auto key = s.fs().Open(keyPath, platform::OpenMode::kRead);
        deleted = ReadHeader(*key).DeletedRows;
      }
    } catch (const RuntimeError&) {
      // the count stays unknown (0) while another user holds the file
    }
    c.out << Cp1252ToUtf8(t.TableName) << '\t' << t.LiveRows << '\t' << deleted << '\t'
          << static_cast<int>(t.State) << '\t' << OneLine(t.PageWarning) << "\n";
  }
  // A table whose files are here but which has no page is named, not left out silently.
  const std::vector<std::string> unopened = TablesWithoutPage(s);
  for (const std::string& name : unopened)
    c.err << "kelmora-cli: table " << Cp1252ToUtf8(name) << " could not be opened (the reason is above)\n";
  return unopened.empty() ? 0 : 1;
}

void ValidateColumns(const std::vector<Word>& words) {
  if (words.size() != 1) throw UsageError("columns takes TABLE");
}

// One line per column, in the table's order: the name (a formula column's without its
// formula), the type, the length, "key" or "index N", and the formula.
int CmdColumns(Context& c) {
  const int page = PageNamed(c, c.words[0].text);
  if (page == 0) return 1;
  for (const ColumnRecord& column : c.session.Table(page).Layout.Columns) {
    if (IsSkipLineColumn(column)) continue;  // the line end of each row, not a column
    const std::string name = Trim(column.Name);
    const size_t equals = name.find('=');
    const char* type = column.Type == kTypeNum    ? "Num"
                       : column.Type == kTypeDate ? "Date"
                       : column.TextMark == kTextMark ? "Text"
                                                      : "String";
    std::string role;
    if (column.Role == kRoleKey) role = "key";
    else if (column.IsKeyOrIndex()) role = "index " + std::to_string(column.Role);
    c.out << Cp1252ToUtf8(name.substr(0, equals)) << '\t' << type << '\t' << column.Length
          << '\t' << role << '\t'
          << (equals == std::string::npos ? "" : Cp1252ToUtf8(name.substr(equals + 1)))
          << "\n";
  }
  return 0;
}

}  // namespace kelmora::cli
