// sorted: every live row in the order of any column; join: the join of two tables.
#include "cli.h"
#include "commands.h"
#include "commands/table_commands.h"
#include "common/text.h"
#include "storage/session.h"

namespace kelmora::cli {

void ValidateSorted(const std::vector<Word>& words) {
  if (Positional(words).size() != 2) throw UsageError("sorted takes TABLE COLUMN");
}

int CmdSorted(Context& c) {
  Session& s = c.session;
  const std::vector<std::string> w = Positional(c.words);
  const int page = PageForReading(c, w[0]);
  if (page == 0) return kExitStopped;
  const std::string column = Trim(Utf8ToCp1252(w[1]));
  // The header line stands before the first row, and alone when there is none; nothing is
  // written when the command stops before reading.
  bool headed = false;
  CsvRowWriter lines(c.out, s.Table(page));
  const auto head = [&] {
    if (!headed) WriteHeader(c.out, s, page);
    headed = true;
  };
  const commands::Outcome o = commands::ReadSorted(s, page, column, [&](std::string_view row) {
    head();
    lines.Write(row);
  });
  lines.Flush();
  if (o != commands::Outcome::kDone) return kExitStopped;
  head();
  return kExitOk;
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
      commands::Join(s, first, Utf8ToCp1252(w[1]), second, Utf8ToCp1252(w[3]), previous, &w[4]);
  if (result == 0) return kExitStopped;
  c.out << Cp1252ToUtf8(s.Table(result).TableName) << "\n";
  return kExitOk;
}

}  // namespace kelmora::cli
