// The table commands of the catalogue page: create or reorganize, delete, rename and copy
// a table; and the crypto key a table page shows on Shift+Click.
#include <iostream>

#include "cli.h"
#include "commands.h"
#include "common/errors.h"
#include "common/text.h"
#include "maintenance/create_table.h"
#include "maintenance/crypto_key.h"
#include "maintenance/table_ops.h"
#include "protection/passwords.h"
#include "storage/report_error.h"
#include "storage/session.h"

namespace kelmora::cli {
namespace {

void Expect(const std::vector<Word>& words, size_t n, const char* usage) {
  if (Positional(words).size() != n) throw UsageError(usage);
}

bool NoCatalogPage(Context& c) {
  if (c.session.CatalogPage != 0) return false;
  c.err << "kelmora-cli: the catalogue " << Cp1252ToUtf8(c.session.CatalogName) << " has no page\n";
  return true;
}

// Shows the catalogue row of NAME and checks the catalogue's writing password for it, as
// the buttons of the catalogue page do; then runs the command on the row's name and
// definition (Windows-1252). File errors are reported once.
int OnCatalogRow(Context& c, const std::string& utf8Name, bool forCreate,
                 const std::function<int(const std::string&, const std::string&)>& command) {
  Session& s = c.session;
  if (NoCatalogPage(c)) return kExitStopped;
  try {
    if (CheckPassword(s, 'R', s.CatalogPage) != Access::kGranted) return kExitStopped;
    const auto row = ShowCatalogRow(c, utf8Name);
    if (!row) return kExitStopped;
    const std::string rowName = Trim((*row)[0].ToText());
    const std::string rowDefinition = (*row)[1].ToText();
    if (CheckPassword(s, 'W', s.CatalogPage, rowName, forCreate) != Access::kGranted) return kExitStopped;
    return command(rowName, rowDefinition) == 0 ? kExitOk : kExitStopped;
  } catch (const RuntimeError& e) {
    ReportError(s, Utf8ToCp1252(utf8Name), ReportCode::kMaintenance, e.number());
    return kExitStopped;
  }
}

int RenameOrCopy(Context& c, const char* option) {
  const auto words = Positional(c.words);
  CopySettled settled{option, Utf8ToCp1252(words[1])};
  return OnCatalogRow(c, words[0], false, [&](const std::string& name, const std::string& definition) {
    return CopyTableCommand(c.session, name, definition, settled);
  });
}

}  // namespace

void ValidateCreate(const std::vector<Word>& words) { Expect(words, 1, "create NAME"); }
void ValidateDrop(const std::vector<Word>& words) { Expect(words, 1, "drop NAME"); }
void ValidateRename(const std::vector<Word>& words) { Expect(words, 2, "rename NAME NEW"); }
void ValidateCopy(const std::vector<Word>& words) { Expect(words, 2, "copy NAME NEW"); }
void ValidateCopyTo(const std::vector<Word>& words) { Expect(words, 2, "copy-to NAME DEST"); }
void ValidateCopyAll(const std::vector<Word>& words) { Expect(words, 1, "copy-all DEST"); }
void ValidateCryptoKey(const std::vector<Word>& words) { Expect(words, 1, "crypto-key NAME"); }

int CmdCreate(Context& c) {
  return OnCatalogRow(c, Positional(c.words)[0], true,
                      [&](const std::string& name, const std::string& definition) {
                        return CreateTable(c.session, name, definition);
                      });
}

int CmdDrop(Context& c) {
  return OnCatalogRow(c, Positional(c.words)[0], false,
                      [&](const std::string& name, const std::string& definition) {
                        return DeleteTableCommand(c.session, name, definition);
                      });
}

int CmdRename(Context& c) { return RenameOrCopy(c, "1"); }
int CmdCopy(Context& c) { return RenameOrCopy(c, "2"); }
int CmdCopyTo(Context& c) {
  const auto words = Positional(c.words);
  CopySettled settled{"3", Utf8ToCp1252(words[1])};
  return OnCatalogRow(c, words[0], false, [&](const std::string& name, const std::string& definition) {
    return CopyTableCommand(c.session, name, definition, settled);
  });
}

// Option 4 copies every table, whichever row is shown: only the catalogue's writing
// password is asked.
int CmdCopyAll(Context& c) {
  Session& s = c.session;
  if (NoCatalogPage(c)) return kExitStopped;
  const std::string dest = Utf8ToCp1252(Positional(c.words)[0]);
  try {
    if (CheckPassword(s, 'W', s.CatalogPage) != Access::kGranted) return kExitStopped;
    return CopyToFolder(s, "", dest) == 0 ? kExitOk : kExitStopped;
  } catch (const RuntimeError& e) {
    ReportError(s, s.CatalogName, ReportCode::kMaintenance, e.number());
    return kExitStopped;
  }
}

int CmdCryptoKey(Context& c) {
  const std::string name = Positional(c.words)[0];
  Session& s = c.session;
  const int page = FindPage(s, name);
  if (page == 0) {
    c.err << NoTableMessage(s, name);
    return kExitStopped;
  }
  try {
    if (CheckPassword(s, 'R', page) != Access::kGranted) return kExitStopped;
  } catch (const RuntimeError& e) {
    ReportError(s, s.Table(page).TableName, ReportCode::kRead, e.number());
    return kExitStopped;
  }
  c.out << ShowCryptoKey(s, page) << "\n";
  return kExitOk;
}

}  // namespace kelmora::cli
