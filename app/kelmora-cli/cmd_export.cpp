#include <ostream>

#include "cli.h"
#include "commands.h"
#include "commands/exchange_commands.h"
#include "common/text.h"
#include "storage/session.h"

namespace kelmora::cli {
namespace {

const char kExportUsage[] =
    "export TABLE dlm|prt|xlsx [--by COLUMN] [--columns C1,C2,...] [--delimiter D] "
    "[--macro NAME]; --delimiter goes with dlm, --macro with xlsx: NAME is the macro's "
    "catalogue row, named either whole (TABLE!MXNAME) or by what follows \"!MX\"";

struct ExportWords {
  std::string table, kind, by, columns, delimiter, macro;
  bool hasColumns = false, hasDelimiter = false, hasMacro = false;
};

ExportWords ParseExport(const std::vector<Word>& words) {
  ExportWords e;
  std::vector<std::string> positional;
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    auto value = [&](const char* option) {
      if (i + 1 >= words.size()) throw UsageError(std::string(option) + " needs a value");
      return words[++i].text;
    };
    if (!w.literal && w.text == "--by") e.by = value("--by");
    else if (!w.literal && w.text == "--columns")
      e.columns = value("--columns"), e.hasColumns = true;
    else if (!w.literal && w.text == "--delimiter")
      e.delimiter = value("--delimiter"), e.hasDelimiter = true;
    else if (!w.literal && w.text == "--macro") e.macro = value("--macro"), e.hasMacro = true;
    else if (!w.literal && w.text.rfind("--", 0) == 0) throw UsageError("unknown option " + w.text);
    else positional.push_back(w.text);
  }
  if (positional.size() != 2) throw UsageError(kExportUsage);
  e.table = positional[0];
  e.kind = positional[1];
  if (e.kind != "dlm" && e.kind != "prt" && e.kind != "xlsx") throw UsageError(kExportUsage);
  if (e.hasDelimiter && e.kind != "dlm") throw UsageError(kExportUsage);
  if (e.hasMacro && e.kind != "xlsx") throw UsageError(kExportUsage);
  return e;
}

// The catalogue row of the table's macro NAME (UTF-8): the whole row name or what follows
// "!MX", letter case ignored. A name that is no macro of the table is a usage error.
std::string MacroRow(Session& s, const std::string& table, const std::string& name) {
  if (auto row = commands::FindMacro(s, table, commands::MacroKind::kWorkbook, Utf8ToCp1252(name)))
    return *row;
  throw UsageError("export: " + Cp1252ToUtf8(Trim(table)) + " has no macro " + name);
}

}  // namespace

void ValidateExport(const std::vector<Word>& words) { ParseExport(words); }

int CmdExport(Context& c) {
  Session& s = c.session;
  const ExportWords e = ParseExport(c.words);
  const int page = PageForReading(c, e.table);
  if (page == 0) return kExitStopped;
  TableDesc& t = s.Table(page);
  commands::ExportChoice choice;
  choice.kind = e.kind == "dlm"   ? commands::ExportKind::kDelimited
                : e.kind == "prt" ? commands::ExportKind::kPrint
                                  : commands::ExportKind::kWorkbook;
  if (e.hasMacro) choice.macroRow = MacroRow(s, t.TableName, e.macro);
  // Without --delimiter the delimiter the window offers is taken, as a user who accepts it.
  if (e.hasDelimiter) choice.delimiter = Utf8ToCp1252(e.delimiter);
  choice.askDelimiter = false;
  const std::string column = e.by.empty() ? Trim(t.Positions[0].Column()) : Utf8ToCp1252(e.by);
  choice.slot = SlotOfColumn(t, column);
  if (choice.slot < 0) {
    s.dialogs().Message(s.T(Msg::IndexNotFound), s.ProgramTitle());
    return kExitStopped;
  }
  const size_t offered = commands::ExportableColumns(t);
  choice.exported.assign(t.Layout.Columns.size(), !e.hasColumns);
  for (size_t c2 = offered; c2 < choice.exported.size(); ++c2) choice.exported[c2] = false;
  if (e.hasColumns) {
    // The selection of the column list: the names given, in the table's order.
    size_t from = 0;
    while (from <= e.columns.size()) {
      size_t comma = e.columns.find(',', from);
      if (comma == std::string::npos) comma = e.columns.size();
      const std::string name = Trim(Utf8ToCp1252(e.columns.substr(from, comma - from)));
      bool found = false;
      for (size_t k = 0; k < offered; ++k)
        if (EqualText(Trim(t.Layout.Columns[k].Name), name)) choice.exported[k] = found = true;
      if (!found) throw UsageError("export: no column " + Cp1252ToUtf8(name) + " to export");
      from = comma + 1;
    }
  }
  // A workbook whose macro did not run, or cut at the sheet's last row, is written all the
  // same, and the command stops; formulas whose values were not computed do not stop it (a
  // spreadsheet computes them when it recalculates).
  const commands::ExportResult done = commands::Export(s, page, choice);
  if (done.path.empty()) return kExitStopped;
  c.out << done.path << "\n";
  return done.outcome() == commands::Outcome::kDone ? kExitOk : kExitStopped;
}

}  // namespace kelmora::cli
