#include <ostream>

#include "cli.h"
#include "commands.h"
#include "common/errors.h"
#include "common/text.h"
#include "exchange/text_export.h"
#include "protection/passwords.h"
#include "startup/startup.h"
#include "storage/navigation.h"
#include "storage/report_error.h"
#include "storage/session.h"

namespace kelmora::cli {
namespace {

struct ExportWords {
  std::string table, kind, by, columns, delimiter;
  bool hasColumns = false, hasDelimiter = false;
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
    else if (!w.literal && w.text.rfind("--", 0) == 0) throw UsageError("unknown option " + w.text);
    else positional.push_back(w.text);
  }
  if (positional.size() != 2) throw UsageError("export needs TABLE and dlm or prt");
  e.table = positional[0];
  e.kind = positional[1];
  if (e.kind != "dlm" && e.kind != "prt")
    throw UsageError("export writes dlm or prt, not " + e.kind);
  if (e.hasDelimiter && e.kind != "dlm") throw UsageError("--delimiter goes with dlm");
  return e;
}

}  // namespace

void ValidateExport(const std::vector<Word>& words) { ParseExport(words); }

int CmdExport(Context& c) {
  Session& s = c.session;
  const ExportWords e = ParseExport(c.words);
  const int page = PageForReading(c, e.table);
  if (page == 0) return kExitStopped;
  TableDesc& t = s.Table(page);
  TextExportRequest request;
  request.format = e.kind == "dlm" ? TextFormat::kDelimited : TextFormat::kPrint;
  const std::string column = e.by.empty() ? Trim(t.Slots[0].ColumnName) : Utf8ToCp1252(e.by);
  request.slot = ReadingSlot(t, column);
  if (request.slot < 0) {
    s.dialogs().Message(s.T(Msg::IndexNotFound), s.ProgramTitle());
    return kExitStopped;
  }
  const size_t offered = ExportableColumns(t.Layout);
  request.exported.assign(t.Layout.Columns.size(), !e.hasColumns);
  for (size_t c2 = offered; c2 < request.exported.size(); ++c2) request.exported[c2] = false;
  if (e.hasColumns) {
    // The selection of the column list: the names given, in the table's order.
    size_t from = 0;
    while (from <= e.columns.size()) {
      size_t comma = e.columns.find(',', from);
      if (comma == std::string::npos) comma = e.columns.size();
      const std::string name = Trim(Utf8ToCp1252(e.columns.substr(from, comma - from)));
      bool found = false;
      for (size_t k = 0; k < offered; ++k)
        if (EqualText(Trim(t.Layout.Columns[k].Name), name)) request.exported[k] = found = true;
      if (!found) throw UsageError("export: no column " + Cp1252ToUtf8(name) + " to export");
      from = comma + 1;
    }
  }
  const std::string path = RunTextExport(
      s, t, request,
      e.hasDelimiter ? std::optional<std::string>(Utf8ToCp1252(e.delimiter)) : std::nullopt);
  if (path.empty()) return kExitStopped;
  c.out << path << "\n";
  return kExitOk;
}

}  // namespace kelmora::cli
