// The password management of a table, as its button on the catalogue page: the row of
// the table shown, the catalogue's writing password checked, both passwords set.
#include <optional>

#include "cli.h"
#include "commands.h"
#include "commands/table_commands.h"
#include "common/text.h"
#include "storage/session.h"

namespace kelmora::cli {

// Shows the catalogue row of the table named (UTF-8) on the catalogue page; its values
// when exactly that row was found (otherwise the read's message is written).
std::optional<std::vector<Value>> ShowCatalogRow(Context& c, const std::string& name) {
  auto values = ReadRowByKey(c, c.session.CatalogPage, name);
  if (values && values->size() < 2) return std::nullopt;
  return values;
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
  const auto row = ShowCatalogRow(c, words[0]);
  if (!row) return kExitStopped;
  const std::string rowName = Trim((*row)[0].ToText());
  const std::string rowDefinition = (*row)[1].ToText();
  if (commands::MayWrite(s, s.CatalogPage, rowName) != Access::kGranted) return kExitStopped;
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
  return commands::ManagePasswords(s, rowName, rowDefinition) == commands::Outcome::kDone
             ? kExitOk
             : kExitStopped;
}

}  // namespace kelmora::cli
