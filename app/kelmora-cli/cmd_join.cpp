// sorted: every live row in the order of any column; join: the join of two tables.
#include "cli.h"
#include "commands.h"
#include "common/errors.h"
#include "common/text.h"
#include "join/join.h"
#include "protection/passwords.h"
#include "storage/report_error.h"
#include "storage/session.h"
#include "storage/sorted_reading.h"

namespace kelmora::cli {

void ValidateSorted(const std::vector<Word>& words) {
  if (Positional(words).size() != 2) throw UsageError("sorted takes TABLE COLUMN");
}

int CmdSorted(Context& c) {
  Session& s = c.session;
  const std::vector<std::string> w = Positional(c.words);
  const int page = PageForReading(c, w[0]);
  if (page == 0) return kExitStopped;
  TableDesc& t = s.Table(page);
  const std::string table = t.TableName;
  const std::string column = Trim(Utf8ToCp1252(w[1]));
  if (ColumnStart(t.Layout, column) > t.Layout.RowLength) {
    s.dialogs().Message(column + s.T(Msg::FieldNotFound), s.ProgramTitle());
    return kExitStopped;
  }
  try {
    WriteHeader(c.out, s, page);
    SortedReading rows(s, t, column);
    std::string_view bytes;
    CsvRowWriter lines(c.out, t);
    while (rows.Next(bytes)) lines.Write(bytes);
    lines.Flush();
    return kExitOk;
  } catch (const RuntimeError& e) {
    ReportError(s, table, ReportCode::kRead, e.number());
    return kExitStopped;
  }
}

void ValidateJoin(const std::vector<Word>& words) {
  const std::vector<std::string> w = Positional(words);
  if (w.size() != 5) throw UsageError("join takes FIRST COLUMN1 SECOND COLUMN2 TYPE");
  if (w[4] != "1" && w[4] != "2" && w[4] != "3") throw UsageError("join TYPE is 1, 2 or 3");
}

int CmdJoin(Context& c) {
  Session& s = c.session;
  const std::vector<std::string> w = Positional(c.words);
  const int first = FindPage(s, w[0]);
  const int second = FindPage(s, w[2]);
  for (const auto& [page, name] : {std::pair{first, w[0]}, std::pair{second, w[2]}}) {
    if (page == 0) {
      c.err << NoTableMessage(s, name);
      return kExitStopped;
    }
  }
  std::string previous;
  const int result =
      JoinPages(s, first, Utf8ToCp1252(w[1]), second, Utf8ToCp1252(w[3]), previous, &w[4], nullptr);
  if (result == 0) return kExitStopped;
  c.out << Cp1252ToUtf8(s.Table(result).TableName) << "\n";
  return kExitOk;
}

}  // namespace kelmora::cli
