// The commands of the catalogue's definition rows: as the catalogue page's Insert,
// Update and Delete of a row (NAME, definition text).
#include <fstream>
#include <iostream>
#include <sstream>

#include "catalog/definition_rows.h"
#include "cli.h"
#include "commands.h"
#include "common/errors.h"
#include "common/text.h"
#include "maintenance/restructure.h"
#include "protection/passwords.h"
#include "storage/navigation.h"
#include "storage/report_error.h"
#include "storage/row_write.h"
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

// The catalogue's page with its passwords checked for writing the row of name.
int CatalogPage(Context& c, const std::string& name) {
  Session& s = c.session;
  const int page = FindPage(s, Cp1252ToUtf8(s.CatalogName));
  if (page == 0 || page != s.CatalogPage) {
    c.err << NoTableMessage(s, Cp1252ToUtf8(s.CatalogName));
    return 0;
  }
  if (CheckPassword(s, 'R', page) != Access::kGranted || CheckPassword(s, 'W', page, name) != Access::kGranted) return 0;
  return page;
}

// A file error is reported for the table whose files were being changed.
template <typename Work>
int Guarded(Context& c, const std::string& table, Work work) {
  try {
    return work();
  } catch (const RuntimeError& e) {
    ReportError(c.session, table, ReportCode::kMaintenance, e.number());
    return kExitStopped;
  }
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

int CmdDefine(Context& c) {
  const auto words = Positional(c.words);
  const std::string name = Utf8ToCp1252(words[0]);
  const std::string definition = DefinitionOf(c, words);
  return Guarded(c, c.session.CatalogName, [&] {
    Session& s = c.session;
    const int page = CatalogPage(c, Trim(name));
    if (page == 0) return kExitStopped;
    if (!CheckNewDefinitionRow(s, name, definition)) return kExitStopped;
    const RowResult r = InsertRow(s, s.CatalogName, {Value(Trim(name)), Value(Trim(definition))});
    ReportRowResult(s, s.CatalogName, r);
    WriteStatus(c, page, r.message);
    return r.status == RowStatus::kOk ? kExitOk : kExitStopped;
  });
}

int CmdRedefine(Context& c) {
  const auto words = Positional(c.words);
  const std::string name = Trim(Utf8ToCp1252(words[0]));
  const std::string definition = DefinitionOf(c, words);
  return Guarded(c, name, [&] {
    Session& s = c.session;
    const int page = CatalogPage(c, name);
    if (page == 0) return kExitStopped;
    // The row is read by its name, changed and updated, as on the page.
    const std::vector<ColumnRecord>& columns = s.Table(page).Layout.Columns;
    if (columns.size() < 2) return kExitStopped;
    RowResult found = ReadByKey(s, s.CatalogName, Trim(columns[0].Name),
                                Value(PadRight(name, static_cast<size_t>(columns[0].Length))));
    if (found.status != RowStatus::kOk) {
      ReportRowResult(s, s.CatalogName, found);
      WriteStatus(c, page, found.message);
      return kExitStopped;
    }
    const DefinitionUpdate u = UpdateDefinitionRow(s, {Value(name), Value(Trim(definition))});
    if (u.stopped) return kExitStopped;
    ReportRowResult(s, s.CatalogName, u.row);
    WriteStatus(c, s.PageOf(s.CatalogName), u.row.message);
    return u.row.status == RowStatus::kOk ? kExitOk : kExitStopped;
  });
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
