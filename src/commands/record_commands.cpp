/*
 * Carries out a table page's record commands for the window and the command line: single-row reads
 * by key or index, grid reads by position, filter, sort or search, and insert, update, delete and
 * the restore list. Reads ask the reading password; changes ask the reading and then the writing
 * one. The work runs inside Guarded or GridRead, which turn a RuntimeError into one report for the
 * page's table and a kFileError stop. Row results pass through FromRow, which shows their boxes
 * and copies status, message, values and slot into a RecordOutcome. On the catalogue page, insert,
 * update and delete apply the catalogue's rules before the row operation.
 */
#include "commands/record_commands.h"

#include <algorithm>
#include <utility>

#include "catalog/definition_rows.h"
#include "common/errors.h"
#include "common/text.h"
#include "maintenance/restructure.h"
#include "protection/passwords.h"
#include "storage/field_transfer.h"
#include "storage/report_error.h"
#include "storage/row_write.h"
#include "storage/rows_at.h"
#include "storage/session.h"
#include "storage/table_cursor.h"
#include "storage/table_files.h"
#include "storage/table_iterator.h"

namespace kelmora::commands {
namespace {

// Here the row operation never ran: status stays kOk and message stays empty, so a caller tests
// Ran() before trusting them.
RecordOutcome Stopped(Stop why) {
  RecordOutcome o;
  o.stop = why;
  return o;
}

// The outcome of a row operation, with the boxes its result needs shown.
RecordOutcome FromRow(Session& s, const std::string& tableName, RowResult r) {
  // Reported first, because the moves below empty r's message and values.
  ReportRowResult(s, tableName, r);
  RecordOutcome o;
  o.status = r.status;
  o.message = std::move(r.message);
  o.values = std::move(r.values);
  o.slot = r.slot;
  return o;
}

// A CatalogPage of 0 means there is none; then no page, page 0 included, counts as the catalogue.
bool IsCatalogPage(const Session& s, int page) {
  return s.CatalogPage != 0 && page == s.CatalogPage;
}

// The reading and then the writing password of the page; catalogRow is the Name of the
// catalogue row concerned on the catalogue page.
bool MayWrite(Session& s, int page, const std::string& catalogRow) {
  // The && short-circuits, so the writing password is asked only after the reading one was
  // granted.
  return CheckPassword(s, 'R', page) == Access::kGranted &&
         CheckPassword(s, 'W', page, catalogRow) == Access::kGranted;
}

// The values of typed texts, one per column; the columns whose text is wrong otherwise.
RecordOutcome Transfer(Session& s, const TableDesc& t, const std::vector<std::string>& texts,
                       std::vector<Value>& values) {
  RecordOutcome o;
  values.assign(t.Layout.Columns.size(), Value());
  // Every column is converted, even after a failure, so all wrong fields are listed at once. A
  // missing text counts as empty: with three columns and two texts, the third converts from "".
  for (size_t i = 0; i < t.Layout.Columns.size(); ++i) {
    auto v = TransferValue(t.Layout.Columns[i], i < texts.size() ? texts[i] : std::string());
    if (v) values[i] = std::move(*v);
    else o.wrongFields.push_back(i);
  }
  // When all texts converted, stop stays kNone and the caller goes on with values.
  if (!o.wrongFields.empty()) {
    o.stop = Stop::kWrongFields;
    o.message = s.T(Msg::CorrectErrors);
  }
  return o;
}

// Runs work; a file error it raises is reported once for the page's table.
template <typename Work>
RecordOutcome Guarded(Session& s, int page, ReportCode code, Work work) {
  const std::string tableName = s.Table(page).TableName;
  try {
    return work();
  } catch (const RuntimeError& e) {
    ReportError(s, tableName, code, e.number());
    return Stopped(Stop::kFileError);
  }
}

// An index past the end gives an empty text.
std::string TextOr(const std::vector<std::string>& texts, size_t i) {
  return i < texts.size() ? texts[i] : std::string();
}

}  // namespace

RecordOutcome Read(Session& s, int page, Move move, const std::string& column,
                   const std::string& typedKey) {
  return Guarded(s, page, ReportCode::kRead, [&] {
    if (CheckPassword(s, 'R', page) != Access::kGranted) return Stopped(Stop::kAccess);
    TableDesc& t = s.Table(page);
    const std::string table = t.TableName;
    RowResult r;
    switch (move) {
      case Move::kFirst:
        r = TableCursor(s, table, column).First();
        // First and Last set their start or end message only on success; Next and Previous keep
        // whatever message the cursor gave.
        if (r.status == RowStatus::kOk) r.message = s.T(Msg::StartOfTable);
        break;
      case Move::kLast:
        r = TableCursor(s, table, column).Last();
        if (r.status == RowStatus::kOk) r.message = s.T(Msg::EndOfTable);
        break;
      case Move::kNext:
        r = TableCursor(s, table, column).Next();
        break;
      case Move::kPrevious:
        r = TableCursor(s, table, column).Previous();
        break;
      case Move::kByKey: {
        const ColumnRecord* keyColumn = nullptr;
        size_t index = 0;
        // There is no break, so when several key or index columns match the trimmed name, the last
        // one is taken.
        for (size_t i = 0; i < t.Layout.Columns.size(); ++i)
          if (t.Layout.Columns[i].IsKeyOrIndex() &&
              EqualText(Trim(t.Layout.Columns[i].Name), Trim(column))) {
            keyColumn = &t.Layout.Columns[i];
            index = i;
          }
        // The column must also have a slot; a key or index column without one ends as
        // kNoSuchIndex, like an unknown name.
        if (!keyColumn || SlotOfColumn(t, column) < 0) {
          r.status = RowStatus::kNoSuchIndex;
          break;
        }
        // A typed key that does not convert stops before any file is read, and that single field
        // is marked wrong.
        auto value = TransferValue(*keyColumn, typedKey);
        if (!value) {
          RecordOutcome o = Stopped(Stop::kWrongFields);
          o.message = s.T(Msg::CorrectErrors);
          o.wrongFields.push_back(index);
          return o;
        }
        // Seek is given the key's stored form from KeyOfValue, not the typed text.
        r = TableCursor(s, table, column).Seek(KeyOfValue(*keyColumn, *value));
        break;
      }
    }
    RecordOutcome o = FromRow(s, table, std::move(r));
    // For a missing index or table, the message line is left empty.
    if (o.status == RowStatus::kNoSuchIndex || o.status == RowStatus::kNoSuchTable)
      o.message.clear();
    return o;
  });
}

RecordOutcome ReadEvery(Session& s, int page, const std::string& column,
                        const std::function<void(std::string_view row)>& row,
                        const RowFilter& filter) {
  return Guarded(s, page, ReportCode::kRead, [&] {
    if (CheckPassword(s, 'R', page) != Access::kGranted) return Stopped(Stop::kAccess);
    TableDesc& t = s.Table(page);
    RecordOutcome o;
    // An unknown column shows "Index not found." here itself, because no row result passes through
    // FromRow.
    const int slot = SlotOfColumn(t, column);
    if (slot < 0) {
      o.status = RowStatus::kNoSuchIndex;
      s.dialogs().Message(s.T(Msg::IndexNotFound), s.ProgramTitle());
      return o;
    }
    // row is given only the matched row's bytes; the walk's match count becomes rows.
    const FilterRun run =
        WalkMatching(s, t, slot, filter, [&](const MatchedRow& matched) { row(matched.bytes); });
    o.status = run.status;
    o.rows = run.matched;
    o.slot = slot;
    // A damaged table is reported here and gets the fatal-error line. Reorganize-first uses the
    // table's own text. Any other status, kEnd after all rows for example, shows end of table
    // unless the table was empty or all deleted.
    if (o.status == RowStatus::kDamaged) {
      ReportDamagedTable(s, t.TableName);
      o.message = s.T(Msg::FatalError);
    } else if (o.status == RowStatus::kReorganizeFirst) {
      o.message = t.ReorganizeFirst;
    } else {
      o.message = s.T(o.status == RowStatus::kEmpty        ? Msg::TableEmpty
                      : o.status == RowStatus::kAllDeleted ? Msg::AllRowsDeleted
                                                           : Msg::EndOfTable);
    }
    return o;
  });
}

namespace {

// The message line of a read that gave no rows by status; a damaged table is reported.
std::string RowsMessage(Session& s, int page, RowStatus status) {
  // kOk and kEnd need no message. Any status not listed here, kDamaged among them, is reported as
  // a damaged table.
  switch (status) {
    case RowStatus::kOk:
    case RowStatus::kEnd:
      return std::string();
    case RowStatus::kEmpty:
      return s.T(Msg::TableEmpty);
    case RowStatus::kAllDeleted:
      return s.T(Msg::AllRowsDeleted);
    case RowStatus::kReorganizeFirst:
      return s.Table(page).ReorganizeFirst;
    case RowStatus::kNoSuchIndex:
      return s.T(Msg::IndexNotFound);
    default:
      ReportDamagedTable(s, s.Table(page).TableName);
      return s.T(Msg::FatalError);
  }
}

// A grid's read: the reading password, the order's slot, then read(table, slot); a file
// error reported once.
template <typename Outcome, typename Read>
Outcome GridRead(Session& s, int page, const std::string& column, Read read) {
  Outcome o;
  const std::string tableName = s.Table(page).TableName;
  try {
    if (CheckPassword(s, 'R', page) != Access::kGranted) {
      o.stop = Stop::kAccess;
      return o;
    }
    const TableDesc& t = s.Table(page);
    // No column: a read in the order of the data file.
    const int slot = column.empty() ? kDataFileOrder : SlotOfColumn(t, column);
    // A named column without a slot gives kNoSuchIndex and read is not called; RowsMessage below
    // supplies its line.
    if (!column.empty() && slot < 0) o.status = RowStatus::kNoSuchIndex;
    else read(o, t, slot);
  } catch (const RuntimeError& e) {
    ReportError(s, tableName, ReportCode::kRead, e.number());
    o.stop = Stop::kFileError;
    return o;
  }
  // This runs after the try, so a status set by read also gets its line. MatchesOutcome and
  // SortedOutcome start at kEnd, which leaves the line empty when read keeps it.
  o.message = RowsMessage(s, page, o.status);
  return o;
}

}  // namespace

RowsOutcome RowsAt(Session& s, int page, const std::string& column, int64_t first, int64_t n) {
  return GridRead<RowsOutcome>(s, page, column, [&](RowsOutcome& o, const TableDesc& t, int slot) {
    PositionedRows read = ReadRowsAt(s, t, slot, first, n);
    o.status = read.status;
    o.count = read.count;
    o.rows = std::move(read.rows);
  });
}

RowsOutcome RowsAtPositions(Session& s, int page, const std::string& column,
                            const std::vector<int64_t>& positions) {
  return GridRead<RowsOutcome>(s, page, column, [&](RowsOutcome& o, const TableDesc& t, int slot) {
    PositionedRows read = ReadRowsAtPositions(s, t, slot, positions);
    o.status = read.status;
    o.count = read.count;
    o.rows = std::move(read.rows);
  });
}

MatchesOutcome MatchingPositions(Session& s, int page, const std::string& column,
                                 const RowFilter& filter) {
  return GridRead<MatchesOutcome>(
      s, page, column, [&](MatchesOutcome& o, const TableDesc& t, int slot) {
        const FilterRun run = WalkMatching(s, t, slot, filter, [&](const MatchedRow& m) {
          // Each position is narrowed to int32_t, so each match keeps 4 bytes.
          o.positions.push_back(static_cast<int32_t>(m.position));
        });
        o.status = run.status;
      });
}

SortedOutcome RowsSortedBy(Session& s, int page, size_t layoutColumn, const RowFilter& filter) {
  // An empty column makes the slot kDataFileOrder, which this lambda ignores: the order comes from
  // layoutColumn.
  return GridRead<SortedOutcome>(s, page, "", [&](SortedOutcome& o, const TableDesc& t, int) {
    SortedRowNumbers sorted = RowNumbersSortedBy(s, t, layoutColumn, filter);
    o.status = sorted.status;
    o.rows = std::move(sorted.rows);
  });
}

RowsOutcome NumberedRows(Session& s, int page, const std::vector<int32_t>& rows, int64_t firstPosition) {
  // The slot is ignored; the rows come by their data-file numbers, starting at firstPosition.
  return GridRead<RowsOutcome>(s, page, "", [&](RowsOutcome& o, const TableDesc& t, int) {
    PositionedRows read = ReadNumberedRows(s, t, rows, firstPosition);
    o.status = read.status;
    o.count = read.count;
    o.rows = std::move(read.rows);
  });
}

FindOutcome FindInRows(Session& s, int page, const std::vector<int32_t>& rows, const std::string& text,
                       int64_t from, bool backward) {
  return GridRead<FindOutcome>(s, page, "", [&](FindOutcome& o, const TableDesc& t, int) {
    // Status stays kOk; only the position returned by FindInNumberedRows is set.
    o.position = FindInNumberedRows(s, t, rows, RowFinder(t.Layout, text), from, backward);
  });
}

FindOutcome FindRow(Session& s, int page, const std::string& column, const RowFilter& filter,
                    const std::string& text, int64_t from, bool backward) {
  return GridRead<FindOutcome>(s, page, column, [&](FindOutcome& o, const TableDesc& t, int slot) {
    const FoundRow found = FindMatching(s, t, slot, filter, RowFinder(t.Layout, text), from, backward);
    o.status = found.status;
    o.position = found.position;
  });
}

std::vector<std::optional<platform::FileStamp>> TableStamps(Session& s, int page) {
  const TableDesc& t = s.Table(page);
  std::vector<std::optional<platform::FileStamp>> stamps;
  // The data file's stamp comes first, then one per file numbered 0 to IndexCount, below
  // kSlotCount. With IndexCount 2 and kSlotCount above 2, that gives four stamps.
  stamps.push_back(s.fs().StampOfFile(s.TablePath(DataFileName(t.TableName))));
  for (int k = 0; k <= t.Layout.IndexCount && k < kSlotCount; ++k)
    stamps.push_back(s.fs().StampOfFile(s.TablePath(IndexFileName(t.TableName, k))));
  return stamps;
}

void ClearRow(Session& s, int page) {
  TableDesc& t = s.Table(page);
  // A CurrentRow of 0 means no row is shown, which Delete then refuses.
  t.CurrentRow = 0;
  // Every order is reset, not only the one last read, so no slot keeps an entry to start from.
  for (ReadingPosition& at : t.Positions) {
    at.SetKey(Value());
    at.Forget();
  }
}

int32_t CounterPlace(Session& s, int page, int slot) {
  const TableDesc& t = s.Table(page);
  // A slot outside 0..kSlotCount-1 gives 0.
  if (slot < 0 || slot >= kSlotCount) return 0;
  // The stored ordinal is the fallback when the cursor fails. With 5 live rows and a cursor one
  // past the end giving 6, the counter shows 5.
  int32_t ordinal = t.Positions[slot].Ordinal();
  try {
    ordinal = TableCursor(s, t.TableName, t.Positions[slot].Column()).Ordinal();
  } catch (const RuntimeError&) {
    // The counter shows the place known; the next read reports the file's problem.
  }
  // Past the last row (after Read Next reached the end) the position stands one entry
  // beyond the live ones; the counter never shows more than the table's rows.
  return std::min(ordinal, t.LiveRows);
}

std::vector<std::string> EditorTexts(const TableDesc& t, const std::vector<Value>& values) {
  std::vector<std::string> texts;
  texts.reserve(t.Layout.Columns.size());
  for (size_t i = 0; i < t.Layout.Columns.size(); ++i)
    texts.push_back(i < values.size() ? DisplayText(t.Layout.Columns[i], values[i].ToText())
                                      : std::string());
  return texts;
}

RecordOutcome Insert(Session& s, int page, const std::vector<std::string>& texts) {
  return Guarded(s, page, ReportCode::kMaintenance, [&] {
    const bool catalog = IsCatalogPage(s, page);
    // On the catalogue page, the writing password is checked for the trimmed Name in the first
    // editor; elsewhere no row is named.
    if (!MayWrite(s, page, catalog ? Trim(TextOr(texts, 0)) : "")) return Stopped(Stop::kAccess);
    const TableDesc& t = s.Table(page);
    std::vector<Value> values;
    // Conversion comes before the definition check, so wrong fields are marked before the
    // catalogue rules run.
    if (RecordOutcome o = Transfer(s, t, texts, values); !o.Ran()) return o;
    // A definition row is checked (and a new table's definition parsed) before it is
    // stored.
    if (catalog && !CheckNewDefinitionRow(s, TextOr(texts, 0), TextOr(texts, 1)))
      return Stopped(Stop::kRefused);
    // InsertRow gets the converted values; its status and boxes come back through FromRow.
    return FromRow(s, t.TableName, InsertRow(s, t.TableName, std::move(values)));
  });
}

RecordOutcome Update(Session& s, int page, const std::vector<std::string>& texts) {
  return Guarded(s, page, ReportCode::kMaintenance, [&] {
    const bool catalog = IsCatalogPage(s, page);
    if (!MayWrite(s, page, catalog ? Trim(TextOr(texts, 0)) : "")) return Stopped(Stop::kAccess);
    // The name is a copy, not a reference, so it stays usable if the restructure below reopens
    // tables.
    const std::string tableName = s.Table(page).TableName;
    std::vector<Value> values;
    if (RecordOutcome o = Transfer(s, s.Table(page), texts, values); !o.Ran()) return o;
    // Outside the catalogue, an update is a plain row update of the current row.
    if (!catalog) return FromRow(s, tableName, UpdateRow(s, tableName, std::move(values)));
    // A changed definition first brings its table's files to the new layout.
    DefinitionUpdate u = UpdateDefinitionRow(s, std::move(values));
    // A refused definition change ends as kRefused, with no row result shown.
    if (u.stopped) return Stopped(Stop::kRefused);
    RecordOutcome o = FromRow(s, tableName, std::move(u.row));
    // The reopened table's name is handed to the page along with the row result.
    o.reopened = std::move(u.reopened);
    return o;
  });
}

RecordOutcome Delete(Session& s, int page, const std::string& shownName) {
  return Guarded(s, page, ReportCode::kMaintenance, [&] {
    const bool catalog = IsCatalogPage(s, page);
    if (!MayWrite(s, page, catalog ? Trim(shownName) : "")) return Stopped(Stop::kAccess);
    TableDesc& t = s.Table(page);
    // A CurrentRow of 0, as ClearRow leaves it, means no row is shown, so there is nothing to
    // delete.
    if (t.CurrentRow == 0) {
      RecordOutcome o = Stopped(Stop::kRefused);
      o.message = s.T(Msg::ImpossibleToDelete);
      return o;
    }
    // On the catalogue page, the row whose slot-0 key matches the catalogue's own name is refused.
    if (catalog && EqualText(Trim(t.Positions[0].Key().ToText()), s.CatalogName)) {
      s.dialogs().Message(s.T(Msg::CatalogRowNotDeletable), s.ProgramTitle());
      return Stopped(Stop::kRefused);
    }
    // The question names the key column and value from slot 0. A column "Name " with key " Oslo "
    // adds "Name= Oslo)" after the ConfirmDelete text, then the restore hint.
    const std::string question = s.T(Msg::ConfirmDelete) + Trim(t.Positions[0].Column()) + "= " +
                                 Trim(t.Positions[0].Key().ToText()) + ")\n" +
                                 s.T(Msg::RestoreHint);
    // Any answer but Yes refuses the delete.
    if (s.dialogs().Question(question, s.ProgramTitle(), Buttons::YesNo, QuestionKind::Confirm) !=
        Answer::Yes)
      return Stopped(Stop::kRefused);
    // DeleteRow is given only the table name, not shownName.
    return FromRow(s, t.TableName, DeleteRow(s, t.TableName));
  });
}

std::optional<std::vector<DeletedEntry>> ListDeleted(Session& s, int page, bool forWriting) {
  // out stays nullopt unless the work reaches emplace, so a refused password or a file error gives
  // nullopt.
  std::optional<std::vector<DeletedEntry>> out;
  const RecordOutcome o = Guarded(s, page, ReportCode::kMaintenance, [&] {
    const bool granted =
        forWriting ? MayWrite(s, page, "") : CheckPassword(s, 'R', page) == Access::kGranted;
    if (!granted) return Stopped(Stop::kAccess);
    const std::vector<DeletedRow> rows = ListDeletedRows(s, s.Table(page));
    // An empty list is still returned after the box, not nullopt.
    if (rows.empty()) s.dialogs().Message(s.T(Msg::NoDeletedRows), s.ProgramTitle());
    out.emplace();
    // Each entry keeps the row number, text and lost flag, plus the list line made by
    // DeletedRowLine.
    for (const DeletedRow& r : rows) out->push_back({r.row, r.text, r.lost, DeletedRowLine(r)});
    // A default outcome has stop kNone, so the Ran() check below passes.
    return RecordOutcome{};
  });
  if (!o.Ran()) return std::nullopt;
  return out;
}

RestoredRow TakeDeleted(Session& s, int page, int32_t row) {
  RestoredRow out;
  const RecordOutcome o = Guarded(s, page, ReportCode::kMaintenance, [&] {
    if (!MayWrite(s, page, "")) return Stopped(Stop::kAccess);
    // found stays false when TakeDeletedRow gives nothing; lost is written straight into out.
    if (auto values = TakeDeletedRow(s, s.Table(page), row, &out.lost)) {
      out.found = true;
      out.values = std::move(*values);
    }
    return RecordOutcome{};
  });
  // Only the stop is passed on; after a refusal or a file error, found stays false.
  out.stop = o.stop;
  return out;
}

}  // namespace kelmora::commands
