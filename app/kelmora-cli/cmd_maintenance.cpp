// The table commands of the catalogue page: create or reorganize, delete, rename and copy
// a table; and the crypto key a table page shows on Shift+Click.
#include <iostream>

#include "catalog/catalog.h"
#include "cli.h"
#include "commands.h"
#include "commands/repair_commands.h"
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

// The page of a table whose files are there without a catalogue row (a copy, or a table
// whose row was deleted); 0 when the table has its row, or no page. Such a table is
// dropped and renamed by the repairs its page offers, as the window's right-click does.
int UncataloguedPage(Context& c, const std::string& utf8Name) {
  Session& s = c.session;
  const int page = FindPage(s, utf8Name);
  if (page == 0 || s.CatalogPage == 0 || page == s.CatalogPage) return 0;
  const TableDesc& t = s.Table(page);
  if (t.State == FileState::kOrdinary) return 0;
  return ReadCatalogRows(s, t.TableName, "").status == 0 ? 0 : page;
}

int Repair(Context& c, int page, const commands::RepairChoice& choice) {
  return commands::RepairTable(c.session, page, {}, choice).outcome == commands::Outcome::kDone
             ? kExitOk
             : kExitStopped;
}

int CopyWith(Context& c, const char* option) {
  const auto words = Positional(c.words);
  if (std::string(option) == "1")
    if (const int page = UncataloguedPage(c, words[0]))
      return Repair(c, page, {"2", Utf8ToCp1252(words[1])});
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
void ValidateRepair(const std::vector<Word>& words) { Expect(words, 1, "repair NAME"); }

int CmdCreate(Context& c) {
  return OnCatalogRow(c, Positional(c.words)[0],
                      [&](const std::string& name, const std::string& definition) {
                        return commands::CreateTable(c.session, name, definition);
                      });
}

int CmdDrop(Context& c) {
  if (const int page = UncataloguedPage(c, Positional(c.words)[0]))
    return Repair(c, page, {"1", std::nullopt});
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

// The repairs of a page whose files and catalogue disagree (the window's right-click on
// the page): "1" deletes the table, "2" renames it, "3" makes its catalogue row from the
// layout its key or index file keeps; the choice is asked (--answer).
int CmdRepair(Context& c) {
  const int page = PageNamed(c, Positional(c.words)[0]);
  if (page == 0) return kExitStopped;
  if (c.session.Table(page).State == FileState::kOrdinary || page == c.session.CatalogPage) {
    c.err << "kelmora-cli: table " << Positional(c.words)[0] << " needs no repair\n";
    return kExitStopped;
  }
  return Repair(c, page, {});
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
