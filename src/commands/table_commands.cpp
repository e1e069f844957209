#include "commands/table_commands.h"

#include "common/errors.h"
#include "common/text.h"
#include "join/join.h"
#include "maintenance/create_table.h"
#include "maintenance/crypto_key.h"
#include "maintenance/table_ops.h"
#include "protection/password_management.h"
#include "protection/passwords.h"
#include "storage/field_transfer.h"
#include "storage/integrity_check.h"
#include "storage/report_error.h"
#include "storage/session.h"
#include "storage/sorted_reading.h"

namespace kelmora::commands {
namespace {

// Runs work; a file error it raises is reported once for the table named, an error of a
// file it writes for the user as that write's own.
template <typename Work>
Outcome Guarded(Session& s, const std::string& table, ReportCode code, Work work) {
  try {
    return work();
  } catch (const OutputError& e) {
    ReportError(s, table, ReportCode::kMaintenance, e.number());
    return Outcome::kStopped;
  } catch (const RuntimeError& e) {
    ReportError(s, table, code, e.number());
    return Outcome::kStopped;
  }
}

// The catalogue's writing password for the row shown, then the command on the row.
template <typename Work>
Outcome OnCatalogRow(Session& s, const std::string& rowName, bool forCreate, Work work) {
  return Guarded(s, rowName, ReportCode::kMaintenance, [&] {
    if (s.CatalogPage == 0 ||
        CheckPassword(s, 'W', s.CatalogPage, Trim(rowName), forCreate) != Access::kGranted)
      return Outcome::kStopped;
    return work();
  });
}

}  // namespace

Access MayRead(Session& s, int page) { return CheckPassword(s, 'R', page); }

Access MayWrite(Session& s, int page, const std::string& catalogRow, bool forCreate) {
  return CheckPassword(s, 'W', page, catalogRow, forCreate);
}

Outcome CreateTable(Session& s, const std::string& rowName, const std::string& rowDefinition,
                    const PageRebuilt& rebuilt) {
  return OnCatalogRow(s, rowName, true, [&] {
    return kelmora::CreateTable(s, Trim(rowName), rowDefinition, rebuilt);
  });
}

Outcome DropTable(Session& s, const std::string& rowName, const std::string& rowDefinition,
                  const PageRebuilt& rebuilt) {
  return OnCatalogRow(s, rowName, false,
                      [&] { return DeleteTableCommand(s, Trim(rowName), rowDefinition, rebuilt); });
}

Outcome CopyTable(Session& s, const std::string& rowName, const std::string& rowDefinition,
                  const CopyChoice& choice, const PageRebuilt& rebuilt) {
  return OnCatalogRow(s, rowName, false, [&] {
    return CopyTableCommand(s, Trim(rowName), rowDefinition, {choice.option, choice.answer},
                            rebuilt);
  });
}

Outcome CopyAllTables(Session& s, const std::string& destination) {
  return Guarded(s, s.CatalogName, ReportCode::kMaintenance, [&] {
    if (s.CatalogPage == 0 || CheckPassword(s, 'W', s.CatalogPage) != Access::kGranted)
      return Outcome::kStopped;
    return CopyToFolder(s, "", destination);
  });
}

Outcome ManagePasswords(Session& s, const std::string& rowName, const std::string& rowDefinition) {
  return OnCatalogRow(s, rowName, false,
                      [&] { return ProtectTable(s, Trim(rowName), Trim(rowDefinition)); });
}

std::optional<int32_t> ShowCryptoKey(Session& s, int page) {
  std::optional<int32_t> key;
  const Outcome o = Guarded(s, s.Table(page).TableName, ReportCode::kRead, [&] {
    if (CheckPassword(s, 'R', page) != Access::kGranted) return Outcome::kStopped;
    key = kelmora::ShowCryptoKey(s, page);
    return Outcome::kDone;
  });
  if (o != Outcome::kDone) return std::nullopt;
  return key;
}

int Join(Session& s, int first, const std::string& column1, int second, const std::string& column2,
         std::string& previous, const std::string* type, const PageRebuilt& rebuilt) {
  return JoinPages(s, first, column1, second, column2, previous, type, rebuilt);
}

Outcome ReadSorted(Session& s, int page, const std::string& column,
                   const std::function<void(std::string_view row)>& row) {
  TableDesc& t = s.Table(page);
  return Guarded(s, t.TableName, ReportCode::kRead, [&] {
    if (CheckPassword(s, 'R', page) != Access::kGranted) return Outcome::kStopped;
    if (t.Layout.StartOf(column) > t.Layout.RowLength) {
      s.dialogs().Message(Trim(column) + s.T(Msg::FieldNotFound), s.ProgramTitle());
      return Outcome::kStopped;
    }
    SortedReading rows(s, t, column);
    std::string_view bytes;
    while (rows.Next(bytes)) row(bytes);
    return Outcome::kDone;
  });
}

std::optional<std::vector<std::string>> ValueList(Session& s, int page, size_t column) {
  std::optional<std::vector<std::string>> values;
  const TableDesc& t = s.Table(page);
  const Outcome o = Guarded(s, t.TableName, ReportCode::kRead, [&] {
    if (CheckPassword(s, 'R', page) != Access::kGranted || column >= t.Layout.Columns.size())
      return Outcome::kStopped;
    const ColumnRecord& c = t.Layout.Columns[column];
    SortedReading rows(s, t, Trim(c.Name));
    const size_t start = static_cast<size_t>(RowGeometry(t.Layout.Columns).Start(column) - 1);
    const size_t length = static_cast<size_t>(c.Length);
    const long long total = rows.rowCount();
    long long done = 0;
    std::string previous;
    bool first = true;
    std::string_view row;
    values.emplace();
    while (rows.Next(row)) {
      // Rows come in the column's order: a value is new when its sort form changes.
      if (first || rows.key() != previous) {
        const std::string_view field =
            start < row.size() ? row.substr(start, length) : std::string_view();
        values->push_back(DisplayText(c, field));
        previous = rows.key();
        first = false;
      }
      if (++done % 4096 == 0) s.dialogs().Progress(done, total);
    }
    s.dialogs().Progress(0, 0);  // the list is complete: its progress ends with it
    return Outcome::kDone;
  });
  if (o != Outcome::kDone) return std::nullopt;
  return values;
}

std::optional<std::vector<std::string>> CheckTable(Session& s, const std::string& table) {
  std::optional<std::vector<std::string>> lines;
  const Outcome o = Guarded(s, table, ReportCode::kRead, [&] {
    lines = CheckTableFiles(s, table);
    return Outcome::kDone;
  });
  if (o != Outcome::kDone) return std::nullopt;
  return lines;
}

}  // namespace kelmora::commands
