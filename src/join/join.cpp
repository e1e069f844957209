#include "join/join.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "catalog/catalog.h"
#include "catalog/definition_rows.h"
#include "catalog/open_table.h"
#include "common/errors.h"
#include "common/text.h"
#include "exchange/formula.h"
#include "maintenance/key_builder.h"
#include "platform/file_system.h"
#include "protection/passwords.h"
#include "storage/change_lists.h"
#include "storage/field_transfer.h"
#include "storage/header_check.h"
#include "storage/key_order.h"
#include "storage/report_error.h"
#include "storage/rewrite.h"
#include "storage/session.h"
#include "storage/sorted_reading.h"
#include "storage/table_cursor.h"
#include "storage/table_desc.h"
#include "storage/table_files.h"
#include "storage/table_locks.h"

namespace kelmora {
namespace {

using platform::OpenMode;

constexpr size_t kChunkBytes = 4 << 20;

// One input of the join: its files, read-locked for the whole join, and its layout as
// its key file states it.
struct Input {
  TableDesc desc;
  std::unique_ptr<platform::File> key, data;
  FileHeader header;
  bool skipLine = false;
  int column = -1;    // the join column's index
  int32_t start = 0;  // its 1-based start
  int32_t length = 0;
  int32_t Body() const { return desc.Layout.RowLength - (skipLine ? 2 : 0); }
};

void Say(Session& s, const std::string& text) { s.dialogs().Message(text, s.ProgramTitle()); }

// The 1-based place in the result of each column of an input whose columns follow the
// first `before` of the result; 0 for its join column left out (leftOut) and its SkipLine.
std::vector<size_t> ResultPlaces(const Input& in, int leftOut, size_t before) {
  std::vector<size_t> places;
  size_t place = before;
  for (size_t c = 0; c < in.desc.Layout.Columns.size(); ++c) {
    const bool kept =
        static_cast<int>(c) != leftOut && !IsSkipLineColumn(in.desc.Layout.Columns[c]);
    places.push_back(kept ? ++place : 0);
  }
  return places;
}

// A result column's name: a formula's letters renamed to the places of its columns in the
// result; "=err!" (which the export writes as "err!") when a column it names is not in the
// result or the renamed formula would not fit in the name.
std::string FollowedName(const std::string& name, const std::vector<size_t>& places) {
  const size_t equal = name.find('=');
  if (equal == std::string::npos) return name;
  std::string formula;
  if (RenameFormulaColumns(std::string_view(name).substr(equal), places, formula) &&
      equal + formula.size() <= kColumnNameWidth)
    return name.substr(0, equal) + formula;
  return name.substr(0, equal) + "=err!";
}

// Opens a table's key and data files under read locks and reads its header. Shows why and
// returns false when the table has no key file or no live row.
bool OpenInput(Session& s, const std::string& name, Input& in) {
  in.desc.TableName = name;
  if (!s.fs().FileExists(s.TablePath(KeyFileName(name)))) {
    Say(s, s.T(Msg::JoinImpossibleTable) + name + s.T(Msg::JoinTableNotFound));
    return false;
  }
  in.key = s.OpenTableFile(KeyFileName(name), OpenMode::kRead);
  in.data = s.OpenTableFile(DataFileName(name), OpenMode::kRead);
  const HeaderReading read = ReadHeaderAgainstFiles(*in.key, 0, in.data->Size());
  in.header = read.header;
  if (!read.Trusted()) {
    ReportDamagedTable(s, name);
    return false;
  }
  in.desc.Layout = LayoutFromHeader(in.header);
  in.skipLine = in.header.SkipLineFlag != 0;
  if (in.header.LiveRows == 0) {
    Say(s, s.T(Msg::JoinImpossibleTable) + name + s.T(Msg::JoinTableEmpty));
    return false;
  }
  return true;
}

// Finds the join column; shows "field not found." and returns false when there is none.
bool FindColumn(Session& s, Input& in, const std::string& column) {
  const auto& columns = in.desc.Layout.Columns;
  const RowGeometry geometry(columns);
  for (size_t c = 0; c < columns.size(); ++c) {
    if (EqualText(Trim(columns[c].Name), Trim(column)) && !IsSkipLineColumn(columns[c])) {
      in.column = static_cast<int>(c);
      in.start = geometry.Start(c);
      in.length = columns[c].Length;
      return true;
    }
  }
  Say(s, Trim(column) + s.T(Msg::FieldNotFound));
  return false;
}

bool HasTextColumn(const Input& in) {
  return std::any_of(in.desc.Layout.Columns.begin(), in.desc.Layout.Columns.end(),
                     [](const ColumnRecord& c) { return c.TextMark == kTextMark; });
}

}  // namespace

std::string JoinResultName(const std::string& first, const std::string& second) {
  return "J_" + first.substr(0, 14) + "_" + second.substr(0, 13);
}

Outcome JoinTables(Session& s, const std::string& first, const std::string& firstColumn,
                   const std::string& second, const std::string& secondColumn,
                   const std::string& resultName, JoinType type) {
  Input a, b;
  if (!OpenInput(s, first, a) || !FindColumn(s, a, firstColumn)) return Outcome::kStopped;
  if (!OpenInput(s, second, b) || !FindColumn(s, b, secondColumn)) return Outcome::kStopped;

  // The result's columns: the first table's, its join column the key; the second
  // table's but its join column, named "s_" + name; a SkipLine column when neither input
  // has a Text column and neither is the catalogue.
  // A formula column's letters are renamed to the places its columns take in the result.
  std::vector<ColumnRecord> columns;
  const std::vector<size_t> firstPlaces = ResultPlaces(a, -1, 0);
  for (size_t c = 0; c < a.desc.Layout.Columns.size(); ++c) {
    ColumnRecord col = a.desc.Layout.Columns[c];
    if (IsSkipLineColumn(col)) continue;
    col.Role = static_cast<int>(c) == a.column ? kRoleKey : kRolePlain;
    col.Name = PadRight(FollowedName(Trim(col.Name), firstPlaces), kColumnNameWidth);
    columns.push_back(col);
  }
  const std::vector<size_t> secondPlaces = ResultPlaces(b, b.column, columns.size());
  for (size_t c = 0; c < b.desc.Layout.Columns.size(); ++c) {
    ColumnRecord col = b.desc.Layout.Columns[c];
    if (static_cast<int>(c) == b.column || IsSkipLineColumn(col)) continue;
    col.Role = kRolePlain;
    col.Name = PadRight(FollowedName("s_" + Trim(col.Name), secondPlaces), kColumnNameWidth);
    columns.push_back(col);
  }
  const bool skipLine = !HasTextColumn(a) && !HasTextColumn(b) &&
                        !EqualText(first, s.CatalogName) && !EqualText(second, s.CatalogName);
  if (skipLine) {
    ColumnRecord col;
    col.Name = PadRight("SKIPLINE", kColumnNameWidth);
    col.Type = kTypeString;
    col.Length = 2;
    columns.push_back(col);
  }
  const int32_t firstPart = a.Body();
  const int32_t secondPart = b.Body() - b.length;
  const int32_t rowLength = firstPart + secondPart + (skipLine ? 2 : 0);

  FileHeader header;
  header.SetColumns(columns);
  header.RowLength = rowLength;
  header.SkipLineFlag = skipLine ? 1 : 0;
  header.KeyUnique = 0;
  header.DecimalSeparator = a.header.DecimalSeparator;
  header.FormatMark = s.FormatMark;
  header.EntriesPerBlock = KeysPerBlock(columns);

  // Any earlier result stays whole until the new files replace it. The result's name is
  // claimed first, so that no other change makes files under it meanwhile.
  RecoverInterruptedChange(s, s.DataFolder, resultName);
  NameClaim claim(s, s.DataFolder, resultName);
  TableLockSet locks(s, s.DataFolder, resultName);
  FileRewrite data(s.fs(), locks.Path(kDataFileNumber));
  {
    const size_t memory = std::max<size_t>(1 << 20, s.SortMemoryBytes / 2);
    SortedReading firstRows(s, a.desc, a.desc.Layout.Columns[a.column].Name, memory);
    // A table joined with itself is read through a second sorted copy.
    SortedReading secondRows(s, b.desc, b.desc.Layout.Columns[b.column].Name, memory,
                             EqualText(Trim(first), Trim(second)) ? 2 : 1);
    const std::string blanks(static_cast<size_t>(secondPart), ' ');
    const std::string rowEnd = skipLine ? "\r\n" : "";
    std::string out;
    uint64_t offset = 0;
    auto write = [&](std::string_view f, std::string_view second) {
      out.append(f.substr(0, static_cast<size_t>(firstPart)));
      if (second.empty()) {
        out.append(blanks);
      } else {
        out.append(second.substr(0, static_cast<size_t>(b.start - 1)));
        out.append(second.substr(static_cast<size_t>(b.start - 1 + b.length),
                                 static_cast<size_t>(b.Body() - (b.start - 1 + b.length))));
      }
      out.append(rowEnd);
      if (out.size() >= kChunkBytes) {
        data.file().WriteAt(offset, out.data(), out.size());
        offset += out.size();
        out.clear();
      }
    };
    std::string_view f, g;
    bool firstEnd = !firstRows.Next(f);
    bool secondEnd = !secondRows.Next(g);
    auto isDollar = [&] {
      return !secondEnd &&
             Trim(g.substr(static_cast<size_t>(b.start - 1), static_cast<size_t>(b.length))) == "$";
    };
    bool dollar = isDollar();
    auto matches = [&] {
      return !firstEnd && !secondEnd &&
             (dollar || CompareSortForms(firstRows.key(), secondRows.key()) == 0);
    };
    while (!firstEnd) {
      if (matches()) {
        if (type != JoinType::kOldNotNew) write(f, g);
        firstEnd = !firstRows.Next(f);
        if (!matches()) {
          secondEnd = !secondRows.Next(g);
          dollar = isDollar();
        }
      } else if (secondEnd || CompareSortForms(firstRows.key(), secondRows.key()) < 0) {
        if (type != JoinType::kOldAndNew) write(f, {});
        firstEnd = !firstRows.Next(f);
      } else {
        // A second-table row without a partner is never written.
        secondEnd = !secondRows.Next(g);
        dollar = isDollar();
      }
    }
    if (!out.empty()) data.file().WriteAt(offset, out.data(), out.size());
  }  // both sorted copies are gone

  // From here the command must finish. The result's files and its catalogue row are one
  // change: should it fail to finish (the key file cannot be built, the build is cancelled,
  // the row is refused, or the process dies), the folder goes back to what it held: no
  // result, or the earlier result, and the catalogue as it was.
  RecoverInterruptedChange(s, s.DataFolder, s.CatalogName);
  std::optional<TableLockSet> catalog;
  if (!CatalogFilesMissing(s)) {
    catalog.emplace(s, s.DataFolder, s.CatalogName);
    // A catalogue the session could not open (another user held it at start-up) is opened
    // now that it is held: the result is never made without its row.
    if (s.PageOf(s.CatalogName) == 0 && !OpenTable(s, s.CatalogName)) return Outcome::kStopped;
  }
  ChangeUnit change(s, s.DataFolder, resultName);
  if (catalog) change.Snapshot(*catalog);
  change.Snapshot(locks);
  locks.Hold(kDataFileNumber, data.Commit(locks.File(kDataFileNumber)));
  // The result's key file, on its first column taken from the first table. A build that
  // stops (its reason shown) leaves the folder as it was before the join.
  if (BuildAllKeyFiles(s, locks, header) != Outcome::kDone) return Outcome::kStopped;
  // The result's catalogue row, made from its key file (a new one is inserted).
  if (catalog && CatalogRowFromKeyFile(s, resultName, locks.Path(0), true).result == 1)
    return Outcome::kStopped;
  s.dialogs().AllowCancel(false);
  change.Commit();
  return Outcome::kDone;
}

int JoinPages(Session& s, int firstPage, const std::string& firstColumn, int secondPage,
              const std::string& secondColumn, std::string& previousAnswer,
              const std::string* typeAnswer,
              const std::function<void(const std::string& resultName)>& showPage) {
  if (CheckPassword(s, 'R', firstPage) != Access::kGranted) return 0;
  if (CheckPassword(s, 'R', secondPage) != Access::kGranted) return 0;
  const std::string first = s.Table(firstPage).TableName;
  const std::string second = s.Table(secondPage).TableName;
  bool impossible = false;
  if (!s.Table(firstPage).PageWarning.empty())
    Say(s, s.T(Msg::JoinNoKeyFile) + first), impossible = true;
  if (!s.Table(secondPage).PageWarning.empty())
    Say(s, s.T(Msg::JoinNoKeyFile) + second), impossible = true;
  if (Trim(firstColumn).empty()) Say(s, s.T(Msg::JoinNoTable) + first), impossible = true;
  if (Trim(secondColumn).empty()) Say(s, s.T(Msg::JoinNoTable) + second), impossible = true;
  if (impossible) return 0;

  const std::string five(5, ' ');
  const std::string question =
      s.T(Msg::JoinQuestionHead) + "\r" + five + first + s.T(Msg::JoinQuestionAnd) + second + "\r" +
      s.T(Msg::JoinQuestionColumns) + "\r" + five + Trim(firstColumn) + s.T(Msg::JoinQuestionAnd) +
      Trim(secondColumn) + "\r\r" + s.T(Msg::JoinQuestionSelect) + "\r" +
      s.T(Msg::JoinQuestionType1a) + "\r" + s.T(Msg::JoinQuestionType1b) + "\r" +
      s.T(Msg::JoinQuestionType2a) + "\r" + s.T(Msg::JoinQuestionType2b) + "\r" +
      s.T(Msg::JoinQuestionType3a) + "\r" + s.T(Msg::JoinQuestionType3b) + "\r\r" +
      s.T(Msg::JoinQuestionDollar) + "\r\r" + s.T(Msg::JoinQuestionFill);
  std::string answer;
  while (true) {
    if (typeAnswer != nullptr) {
      answer = Trim(*typeAnswer);
    } else {
      std::optional<std::string> typed =
          s.dialogs().Input(question, s.T(Msg::JoinTitle), previousAnswer);
      if (!typed) return 0;
      answer = Trim(*typed);
    }
    if (answer.empty()) return 0;
    previousAnswer = answer;
    if (answer == "1" || answer == "2" || answer == "3") break;
    Say(s, answer + s.T(Msg::JoinWrongOption));
    if (typeAnswer != nullptr) return 0;
  }
  const JoinType type = static_cast<JoinType>(answer[0] - '0');

  const std::string result = JoinResultName(first, second);
  if (s.fs().FileExists(s.TablePath(DataFileName(result))) &&
      s.dialogs().Question(s.T(Msg::JoinTablePrefix) + result + s.T(Msg::JoinRewrite),
                           s.ProgramTitle(), Buttons::YesNo, QuestionKind::Confirm) != Answer::Yes)
    return 0;

  s.dialogs().Status(s.T(Msg::WaitText));
  try {
    if (JoinTables(s, first, firstColumn, second, secondColumn, result, type) != Outcome::kDone) {
      s.dialogs().Status("");
      return 0;
    }
  } catch (const RuntimeError& e) {
    s.dialogs().Status("");
    ReportError(s, result, ReportCode::kMaintenance, e.number());
    return 0;
  }
  if (!OpenTable(s, result)) {
    s.dialogs().Status("");
    return 0;
  }
  const int page = s.PageOf(result);
  if (showPage) showPage(result);
  s.dialogs().Status("");
  Say(s, s.T(Msg::JoinDone));
  return page;
}

}  // namespace kelmora
