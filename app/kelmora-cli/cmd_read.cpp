#include "cli.h"
#include "commands.h"
#include "common/errors.h"
#include "common/text.h"
#include "protection/passwords.h"
#include "storage/field_transfer.h"
#include "storage/navigation.h"
#include "storage/report_error.h"
#include "storage/session.h"
#include "storage/table_iterator.h"

namespace kelmora::cli {
namespace {

struct ReadWords {
  std::string table, by, how, key;
  long long next = 0;
};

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
    if (!w.literal && w.text == "--by") r.by = value("--by");
    else if (!w.literal && (w.text == "--first" || w.text == "--last" || w.text == "--all")) setHow(w.text);
    else if (!w.literal && w.text == "--key") setHow("--key"), r.key = value("--key");
    else if (!w.literal && w.text == "--next") r.next = NumberWord("--next", value("--next"));
    else if (!w.literal && w.text.rfind("--", 0) == 0) throw UsageError("unknown option " + w.text);
    else if (r.table.empty()) r.table = w.text;
    else throw UsageError("read takes one TABLE");
  }
  if (r.table.empty()) throw UsageError("read needs a TABLE");
  if (r.how.empty()) throw UsageError("read needs --first, --last, --all or --key VALUE");
  if (r.how == "--all" && r.next) throw UsageError("--next goes with --first, --last or --key");
  return r;
}

}  // namespace

void ValidateRead(const std::vector<Word>& words) { ParseRead(words); }

int CmdRead(Context& c) {
  Session& s = c.session;
  const ReadWords r = ParseRead(c.words);
  const int page = PageForReading(c, r.table);
  if (page == 0) return kExitStopped;
  TableDesc& t = s.Table(page);
  const std::string table = t.TableName;
  const std::string column = r.by.empty() ? Trim(t.Slots[0].ColumnName) : Utf8ToCp1252(r.by);
  if (ReadingSlot(t, column) < 0) {
    s.dialogs().Message(s.T(Msg::IndexNotFound), s.ProgramTitle());
    return kExitStopped;
  }
  try {
    WriteHeader(c.out, s, page);
    if (r.how == "--all") {
      TableIterator rows(s, t, ReadingSlot(t, column));
      int32_t row;
      std::string_view bytes;
      CsvRowWriter lines(c.out, t);
      while (rows.Next(row, bytes)) lines.Write(bytes);
      lines.Flush();
      if (rows.status() == RowStatus::kDamaged) {
        ReportDamagedTable(s, table);
        WriteStatus(c, page, s.T(Msg::FatalError));
        return kExitStopped;
      }
      WriteStatus(c, page, s.T(rows.status() == RowStatus::kEmpty        ? Msg::TableEmpty
                               : rows.status() == RowStatus::kAllDeleted ? Msg::AllRowsDeleted
                                                                      : Msg::EndOfTable));
      return kExitOk;
    }
    RowResult first;
    if (r.how == "--key") {
      int k = -1;
      for (size_t i = 0; i < t.Layout.Columns.size(); ++i)
        if (EqualText(Trim(t.Layout.Columns[i].Name), Trim(column)) &&
            t.Layout.Columns[i].IsKeyOrIndex())
          k = static_cast<int>(i);
      if (k < 0) {
        s.dialogs().Message(s.T(Msg::IndexNotFound), s.ProgramTitle());
        return kExitStopped;
      }
      auto value = TransferValue(t.Layout.Columns[k], Utf8ToCp1252(r.key));
      if (!value) {
        s.dialogs().Message(s.T(Msg::CorrectErrors), s.ProgramTitle());
        return kExitStopped;
      }
      first = ReadByKey(s, table, column, KeyOfValue(t.Layout.Columns[k], *value));
    } else if (r.how == "--first") {
      first = ReadFirst(s, table, column);
      if (first.status == RowStatus::kOk) first.message = s.T(Msg::StartOfTable);
    } else {
      first = ReadLast(s, table, column);
      if (first.status == RowStatus::kOk) first.message = s.T(Msg::EndOfTable);
    }
    ReportRowResult(s, table, first);
    WriteStatus(c, page, first.message);
    if (!first.ShowsRow()) return kExitStopped;
    WriteRow(c.out, t, first.values);
    for (long long n = 0; n < r.next; ++n) {
      RowResult next = ReadNext(s, table, column);
      ReportRowResult(s, table, next);
      WriteStatus(c, page, next.message);
      if (next.status != RowStatus::kOk) break;
      WriteRow(c.out, t, next.values);
    }
    return first.status == RowStatus::kOk ? kExitOk : kExitStopped;
  } catch (const RuntimeError& e) {
    ReportError(s, table, ReportCode::kRead, e.number());
    return kExitStopped;
  }
}

}  // namespace kelmora::cli
