// The table commands of the catalogue page: create or reorganize, delete, rename and copy
// a table; and the crypto key a table page shows on Shift+Click.
#include <iostream>

#include "cli.h"
#include "commands.h"
#include "commands/table_commands.h"
#include "common/text.h"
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

// Shows the catalogue row of NAME, as the buttons of the catalogue page need it shown;
// then runs the command on the row's name and definition (Windows-1252).
int OnCatalogRow(
    Context& c, const std::string& utf8Name,
    const std::function<commands::Outcome(const std::string&, const std::string&)>& command) {
  if (NoCatalogPage(c)) return kExitStopped;
  const auto row = ShowCatalogRow(c, utf8Name);
  if (!row) return kExitStopped;
  return command(Trim((*row)[0].ToText()), (*row)[1].ToText()) == commands::Outcome::kDone
             ? kExitOk
             : kExitStopped;
}

int CopyWith(Context& c, const char* option) {
  const auto words = Positional(c.words);
  const commands::CopyChoice choice{option, Utf8ToCp1252(words[1])};
  return OnCatalogRow(c, words[0], [&](const std::string& name, const std::string& definition) {
    return commands::CopyTable(c.session, name, definition, choice);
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
  return OnCatalogRow(c, Positional(c.words)[0],
                      [&](const std::string& name, const std::string& definition) {
                        return commands::CreateTable(c.session, name, definition);
                      });
}

int CmdDrop(Context& c) {
  return OnCatalogRow(c, Positional(c.words)[0],
                      [&](const std::string& name, const std::string& definition) {
                        return commands::DropTable(c.session, name, definition);
                      });
}

int CmdRename(Context& c) { return CopyWith(c, "1"); }
int CmdCopy(Context& c) { return CopyWith(c, "2"); }
int CmdCopyTo(Context& c) { return CopyWith(c, "3"); }

// Option 4 copies every table, whichever row is shown: only the catalogue's writing
// password is asked.
int CmdCopyAll(Context& c) {
  if (NoCatalogPage(c)) return kExitStopped;
  const std::string dest = Utf8ToCp1252(Positional(c.words)[0]);
  return commands::CopyAllTables(c.session, dest) == commands::Outcome::kDone ? kExitOk
                                                                              : kExitStopped;
}

int CmdCryptoKey(Context& c) {
  const std::string name = Positional(c.words)[0];
  Session& s = c.session;
  const int page = PageNamed(c, name);
  if (page == 0) return kExitStopped;
  const std::optional<int32_t> key = commands::ShowCryptoKey(s, page);
  if (!key) return kExitStopped;
  c.out << *key << "\n";
  return kExitOk;
}

}  // namespace kelmora::cli
