/*
 * Carries out the read command: ParseRead turns the words into a ReadWords, WhereFilter turns any
 * --where conditions into a RowFilter, and CmdRead then opens the table for reading, picks the key
 * or --by column and writes a CSV header and rows to standard output. With --all every row passing
 * the filter goes through a CsvRowWriter; otherwise one row is read by key, first or last, and up
 * to --next further rows follow. Each row operation's message goes to standard error through
 * WriteStatus.
 */
#include <optional>

#include "cli.h"
#include "commands.h"
#include "commands/record_commands.h"
#include "common/text.h"
#include "storage/row_filter.h"
#include "storage/session.h"

namespace kelmora::cli {
namespace {

// how holds the chosen mode word exactly as typed ("--first", "--last", "--all" or "--key") and
// stays empty until one is given; next is how many Read Next steps follow the first row.
struct ReadWords {
  std::string table, by, how, key;
  long long next = 0;
  std::vector<std::string> where;  // the conditions of --where (UTF-8)
};

// Words marked literal (after "--") are never options, so "--first" given after "--" is taken as
// the TABLE. The value lambda consumes the following word by advancing i. Example: "Persons --key
// Anna --next 2" gives table Persons, how "--key", key Anna and next 2.
ReadWords ParseRead(const std::vector<Word>& words) {
  ReadWords r;
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    auto value = [&](const char* option) {
      if (i + 1 >= words.size()) throw UsageError(std::string(option) + " needs a value");
      return words[++i].text;
    };
    auto setHow = [&](const std::string& how) {
      if (!r.how.empty()) throw UsageError("read takes one of --first, --last, --all, --key");
      r.how = how;
    };
    // A repeated --by or --next is not refused: the last value given wins.
    if (!w.literal && w.text == "--by") r.by = value("--by");
    else if (!w.literal && (w.text == "--first" || w.text == "--last" || w.text == "--all")) setHow(w.text);
    else if (!w.literal && w.text == "--key") setHow("--key"), r.key = value("--key");
    else if (!w.literal && w.text == "--next") r.next = NumberWord("--next", value("--next"));
    else if (!w.literal && w.text == "--where") r.where.push_back(value("--where"));
    else if (!w.literal && w.text.rfind("--", 0) == 0) throw UsageError("unknown option " + w.text);
    else if (r.table.empty()) r.table = w.text;
    else throw UsageError("read takes one TABLE");
  }
  // The checks run only after every word is read, so the order of options on the line does not
  // matter.
  if (r.table.empty()) throw UsageError("read needs a TABLE");
  if (r.how.empty()) throw UsageError("read needs --first, --last, --all or --key VALUE");
  // The test is on next being nonzero, so "--all --next 0" passes.
  if (r.how == "--all" && r.next) throw UsageError("--next goes with --first, --last or --key");
  if (r.how != "--all" && !r.where.empty()) throw UsageError("--where goes with --all");
  return r;
}

// The filter of the --where conditions on page's table. A condition that names no column
// or no operator is wrong usage; a value its column cannot hold is said as a message, and
// the command stops (nullopt).
std::optional<RowFilter> WhereFilter(Context& c, int page, const std::vector<std::string>& where) {
  Session& s = c.session;
  const TableLayout& layout = s.Table(page).Layout;
  std::vector<Condition> conditions;
  FilterError error;
  for (const std::string& text : where) {
    // Each condition is parsed in Windows-1252 against the table's columns; the shared error stops
    // the loop at the first bad condition, which is thrown as wrong usage (exit 2).
    conditions.push_back(ParseCondition(layout, Utf8ToCp1252(text), error));
    if (error) throw UsageError("--where \"" + text + "\": " + Cp1252ToUtf8(error.Text(s)));
  }
  RowFilter filter = RowFilter::Make(layout, conditions, error);
  // A value its column cannot hold is the one problem reported as a message with a stopped exit
  // rather than as wrong usage.
  if (error.problem == FilterProblem::kWrongValue) {
    s.dialogs().Message(error.Text(s), s.ProgramTitle());
    return std::nullopt;
  }
  if (error) throw UsageError(Cp1252ToUtf8(error.Text(s)));
  return filter;
}

}  // namespace

// Only ParseRead's UsageError matters here; the parsed words are thrown away.
void ValidateRead(const std::vector<Word>& words) { ParseRead(words); }

int CmdRead(Context& c) {
  Session& s = c.session;
  const ReadWords r = ParseRead(c.words);
  // The conditions are checked against the table's columns before its password is asked.
  std::optional<RowFilter> filter = RowFilter();
  // filter starts as an empty RowFilter and is replaced only when the table exists and --where was
  // given; an unknown table is left for PageForReading to report.
  if (const int named = FindPage(s, r.table); named != 0 && !r.where.empty())
    filter = WhereFilter(c, named, r.where);
  // nullopt can only come from WhereFilter, after its message was shown.
  if (!filter) return kExitStopped;
  const int page = PageForReading(c, r.table);
  if (page == 0) return kExitStopped;
  TableDesc& t = s.Table(page);
  // With no --by, the column of the table's first position is used, trimmed of blanks.
  const std::string column = r.by.empty() ? Trim(t.Positions[0].Column()) : Utf8ToCp1252(r.by);
  if (SlotOfColumn(t, column) < 0) {
    s.dialogs().Message(s.T(Msg::IndexNotFound), s.ProgramTitle());
    return kExitStopped;
  }
  // The header is written before any row is read, so it appears even when the read then stops.
  WriteHeader(c.out, s, page);
  if (r.how == "--all") {
    CsvRowWriter lines(c.out, t);
    const commands::RecordOutcome all = commands::ReadEvery(
        s, page, column, [&](std::string_view row) { lines.Write(row); }, *filter);
    // Flushed before the outcome is checked, so every row already gathered reaches the output even
    // when the read failed.
    lines.Flush();
    if (!all.Ran()) return kExitStopped;
    WriteStatus(c, page, all.message);
    // Rows may already have been written, but a damaged table or one that must first be
    // reorganized still exits stopped.
    return all.status == RowStatus::kDamaged || all.status == RowStatus::kReorganizeFirst
               ? kExitStopped
               : kExitOk;
  }
  const commands::Move move = r.how == "--key"     ? commands::Move::kByKey
                              : r.how == "--first" ? commands::Move::kFirst
                                                   : commands::Move::kLast;
  // r.key is empty unless --key was given; --first and --last pass it unused.
  const commands::RecordOutcome first = commands::Read(s, page, move, column, Utf8ToCp1252(r.key));
  if (first.stop == commands::Stop::kWrongFields) {
    s.dialogs().Message(first.message, s.ProgramTitle());
    return kExitStopped;
  }
  if (!first.Ran() || first.status == RowStatus::kNoSuchIndex) return kExitStopped;
  WriteStatus(c, page, first.message);
  // A read that shows no row has had its status written but writes no CSV line.
  if (!first.ShowsRow()) return kExitStopped;
  WriteRow(c.out, t, first.values);
  // Each step writes its status; the first status other than kOk ends the loop. Example: --next 5
  // with two rows left writes two rows, then the third step's status, then stops.
  for (long long n = 0; n < r.next; ++n) {
    const commands::RecordOutcome next = commands::Read(s, page, commands::Move::kNext, column);
    if (!next.Ran()) return kExitStopped;
    WriteStatus(c, page, next.message);
    if (next.status != RowStatus::kOk) break;
    WriteRow(c.out, t, next.values);
  }
  // The exit depends only on the first read; a row shown under any other status still exits
  // stopped.
  return first.status == RowStatus::kOk ? kExitOk : kExitStopped;
}

}  // namespace kelmora::cli
