#include "commands.h"

#include "common/errors.h"
#include "common/text.h"
#include "storage/integrity_check.h"
#include "storage/report_error.h"
#include "storage/session.h"

namespace kelmora::cli {

void ValidateCheck(const std::vector<Word>& words) {
  if (words.size() > 1) throw UsageError("check takes at most one TABLE");
}

// Checks the files of every table of the folder, or of the one named: "ok" when all is
// sound, else one line per problem. A table whose files cannot be read is reported as
// the window reports it and the others are still checked.
int CmdCheck(Context& c) {
  Session& s = c.session;
  std::vector<std::string> tables;
  if (c.words.empty()) {
    for (const auto& t : s.OpenTables) tables.push_back(t.TableName);
  } else {
    const std::string wanted = Trim(Utf8ToCp1252(c.words[0].text));
    for (const auto& t : s.OpenTables)
      if (EqualText(Trim(t.TableName), wanted)) {
        tables.push_back(t.TableName);
        break;
      }
    if (tables.empty()) {
      c.err << "kelmora-cli: no table " << c.words[0].text << " in the folder\n";
      return 1;
    }
  }

  bool problems = false, failed = false;
  for (const auto& table : tables) {
    std::vector<std::string> lines;
    try {
      lines = CheckTableFiles(s, table);
    } catch (const RuntimeError& e) {
      ReportError(s, table, 1, e.number());
      failed = true;
      continue;
    }
    for (const auto& line : lines) c.out << Cp1252ToUtf8(line) << "\n";
    problems = problems || !lines.empty();
  }
  if (!problems && !failed) c.out << "ok\n";
  return problems || failed ? 1 : 0;
}

}  // namespace kelmora::cli
