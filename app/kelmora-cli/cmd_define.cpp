// The commands of the catalogue's definition rows: as the catalogue page's Insert,
// Update and Delete of a row (NAME, definition text).
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli.h"
#include "commands.h"
#include "commands/record_commands.h"
#include "common/text.h"
#include "storage/session.h"

namespace kelmora::cli {
namespace {

// The definition text of FILE (or of standard input when there is no FILE), UTF-8 with
// lines ending in LF or CR LF, as Windows-1252 lines ending in CR LF; the line breaks
// that end the text are left out.
std::string DefinitionOf(Context& c, const std::vector<std::string>& words) {
  std::stringstream text;
  if (words.size() > 1) {
    std::ifstream file(words[1], std::ios::binary);
    if (!file) throw UsageError("cannot read " + words[1]);
    text << file.rdbuf();
  } else if (c.in) {
    text << c.in->rdbuf();
  }
  const std::string raw = text.str();
  std::string lines;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    if (raw[i] == '\n') lines += "\r\n";
    else lines += raw[i];
  }
  while (lines.size() >= 2 && lines.compare(lines.size() - 2, 2, "\r\n") == 0)
    lines.resize(lines.size() - 2);
  return Utf8ToCp1252(lines);
}

// The catalogue's page; 0 when it has none (said on standard error).
int CatalogPage(Context& c) {
  Session& s = c.session;
  const int page = FindPage(s, Cp1252ToUtf8(s.CatalogName));
  if (page == 0 || page != s.CatalogPage) {
    c.err << NoTableMessage(s, Cp1252ToUtf8(s.CatalogName));
    return 0;
  }
  return page;
}

// Shows what a command on a catalogue row did; the exit status.
int Outcome(Context& c, int page, const commands::RecordOutcome& o) {
  if (o.Ran() || !o.message.empty()) WriteStatus(c, page, o.message);
  return o.Done() ? kExitOk : kExitStopped;
}

void ValidateNameAndFile(const std::vector<Word>& w, const char* usage) {
  const auto p = Positional(w);
  if (p.empty() || p.size() > 2) throw UsageError(usage);
  if (p.size() == 2 && !std::ifstream(p[1], std::ios::binary))
    throw UsageError("cannot read " + p[1]);
}

}  // namespace

void ValidateDefine(const std::vector<Word>& w) { ValidateNameAndFile(w, "define NAME [FILE]"); }
void ValidateRedefine(const std::vector<Word>& w) {
  ValidateNameAndFile(w, "redefine NAME [FILE]");
}
void ValidateUndefine(const std::vector<Word>& w) {
  if (Positional(w).size() != 1) throw UsageError("undefine NAME");
}

// Insert on the catalogue page: the row is checked (a new table's definition must
// parse) before it is stored.
int CmdDefine(Context& c) {
  const auto words = Positional(c.words);
  const std::string name = Utf8ToCp1252(words[0]);
  const std::string definition = DefinitionOf(c, words);
  const int page = CatalogPage(c);
  if (page == 0) return kExitStopped;
  return Outcome(c, page, commands::Insert(c.session, page, {name, definition}));
}

// Update on the catalogue page: the row is read by its name, its definition changed, and
// a table that exists is restructured to the new layout.
int CmdRedefine(Context& c) {
  const auto words = Positional(c.words);
  const std::string name = Trim(Utf8ToCp1252(words[0]));
  const std::string definition = DefinitionOf(c, words);
  Session& s = c.session;
  const int page = CatalogPage(c);
  if (page == 0) return kExitStopped;
  const std::string column = Trim(s.Table(page).Positions[0].Column());
  const commands::RecordOutcome found =
      commands::Read(s, page, commands::Move::kByKey, column, name);
  if (!found.Done()) {
    Outcome(c, page, found);
    return kExitStopped;
  }
  return Outcome(c, page, commands::Update(s, page, {name, definition}));
}

int CmdUndefine(Context& c) {
  // The catalogue row is read by its key and deleted, with the confirmation of Delete.
  Context del{c.session,
              c.dialogs,
              {{Cp1252ToUtf8(c.session.CatalogName), true}, {c.words.front().text, true}},
              c.out,
              c.err,
              c.in};
  return CmdDelete(del);
}

}  // namespace kelmora::cli
