#include "cli.h"
#include "commands.h"

#include "commands/table_commands.h"
#include "common/text.h"
#include "storage/session.h"
#include "storage/table_files.h"

namespace kelmora::cli {

void ValidateCheck(const std::vector<Word>& words) {
  if (words.size() > 1) throw UsageError("check takes at most one TABLE");
}

// Checks the files of every table found in the folder (by its files, whether or not it
// could be opened onto a page), or of the one named: "ok" when every table was examined
// and is sound, else one line per problem; a table that could not be examined (another
// user holds a file) is reported as the window reports it, and the exit is 1.
int CmdCheck(Context& c) {
  Session& s = c.session;
  std::vector<std::string> files;
  for (const std::string& f : s.fs().ListFiles(s.DataFolder)) files.push_back(Utf8ToCp1252(f));
  const std::vector<std::string> found = TableNamesOf(files);
  std::vector<std::string> tables;
  if (c.words.empty()) {
    tables = found;
  } else {
    const std::string wanted = Trim(Utf8ToCp1252(c.words[0].text));
    for (const auto& name : found)
      if (EqualText(name, wanted)) tables.push_back(name);
    if (tables.empty()) {
      c.err << "kelmora-cli: no table " << c.words[0].text << " in the folder\n";
      return 1;
    }
  }

  bool problems = false, failed = false;
  for (const auto& table : tables) {
    // A table held by another user is reported ("Table in use. Try later.").
    const std::optional<std::vector<std::string>> lines = commands::CheckTable(s, table);
    if (!lines) {
      failed = true;
      continue;
    }
    for (const auto& line : *lines) c.out << OneLine(line) << "\n";
    problems = problems || !lines->empty();
  }
  if (!problems && !failed) c.out << "ok\n";
  return problems || failed ? 1 : 0;
}

}  // namespace kelmora::cli
