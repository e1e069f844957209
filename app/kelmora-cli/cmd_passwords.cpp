// The password management of a table, as its button on the catalogue page: the row of
// the table shown, the catalogue's writing password checked, both passwords set.
#include <optional>

#include "cli.h"
#include "commands.h"
#include "common/errors.h"
#include "common/text.h"
#include "protection/password_management.h"
#include "protection/passwords.h"
#include "storage/field_transfer.h"
#include "storage/navigation.h"
#include "storage/report_error.h"
#include "storage/session.h"

namespace kelmora::cli {

// Shows the catalogue row of the table named (UTF-8) on the catalogue page; its values
// when exactly that row was found (otherwise the read's message is written).
std::optional<std::vector<Value>> ShowCatalogRow(Context& c, const std::string& name) {
  Session& s = c.session;
  TableDesc& t = s.Table(s.CatalogPage);
  for (const auto& col : t.Layout.Columns) {
    if (col.Role != kRoleKey) continue;
    auto v = TransferValue(col, Utf8ToCp1252(name));
    if (!v) break;
    RowResult r = ReadByKey(s, t.TableName, Trim(t.Slots[0].ColumnName), KeyOfValue(col, *v));
    if (r.status == RowStatus::kOk && r.values.size() >= 2) return std::move(r.values);
    ReportRowResult(s, t.TableName, r);
    WriteStatus(c, s.CatalogPage, r.message);
    return std::nullopt;
  }
  c.err << "kelmora-cli: no catalogue row " << name << "\n";
  return std::nullopt;
}

void ValidatePasswords(const std::vector<Word>& words) {
  if (Positional(words).size() != 3) throw UsageError("passwords NAME READ WRITE");
}

int CmdPasswords(Context& c) {
  const auto words = Positional(c.words);
  Session& s = c.session;
  if (s.CatalogPage == 0) {
    c.err << "kelmora-cli: the catalogue " << Cp1252ToUtf8(s.CatalogName) << " has no page\n";
    return kExitStopped;
  }
  try {
    if (CheckPassword(s, 'R', s.CatalogPage) != Access::kGranted) return kExitStopped;
    const auto row = ShowCatalogRow(c, words[0]);
    if (!row) return kExitStopped;
    const std::string rowName = Trim((*row)[0].ToText());
    const std::string rowDefinition = (*row)[1].ToText();
    if (CheckPassword(s, 'W', s.CatalogPage, rowName) != Access::kGranted) return kExitStopped;
    // The new passwords and their re-entry are the command's own arguments; "-" takes one
    // from the answers (--answers-file or standard input), so that it never stands on a
    // command line other users can list.
    std::string given[2];
    for (int i = 0; i < 2; ++i) {
      given[i] = words[1 + i];
      if (given[i] != "-") continue;
      std::optional<std::string> secret = c.dialogs.TakeSecret();
      if (!secret) {
        c.err << "kelmora-cli: passwords: no answer left for the " << (i == 0 ? "reading" : "writing")
              << " password\n";
        return kExitStopped;
      }
      given[i] = *secret;
    }
    c.dialogs.SettlePasswords(Utf8ToCp1252(given[0]), Utf8ToCp1252(given[1]));
    return ProtectTable(s, rowName, rowDefinition) == 0 ? kExitOk : kExitStopped;
  } catch (const RuntimeError& e) {
    ReportError(s, Utf8ToCp1252(words[0]), ReportCode::kMaintenance, e.number());
    return kExitStopped;
  }
}

}  // namespace kelmora::cli
