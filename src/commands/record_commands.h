#pragma once
// The record commands of a table page: reading in the order of the key or of an index,
// insert, update, delete and the restore list. Each is written once here for the window
// and the command line: it checks the page's passwords, converts the typed field texts,
// applies the catalogue's own rules on the catalogue page (a new definition is checked, a
// changed one restructures its table, the catalogue's own row stays), runs the row
// operation, shows the message boxes a result needs, reports a file error once, and
// returns what the page is to show.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/value.h"
#include "platform/file_system.h"
#include "storage/row_filter.h"
#include "storage/row_status.h"
#include "storage/rows_at.h"

namespace kelmora {
class Session;
struct TableDesc;
}  // namespace kelmora

namespace kelmora::commands {

// Why a record command ended before its row operation ran.
enum class Stop {
  kNone,         // the row operation ran: status and message tell how it went
  kAccess,       // a password was refused or cancelled (already said)
  kWrongFields,  // typed texts are wrong for their columns ("Correct errors!")
  kRefused,      // a check refused the command or the user said No (already said)
  kFileError,    // a file failed; the report has been shown
};

// What a record command gives back to the page.
struct [[nodiscard]] RecordOutcome {
  Stop stop = Stop::kNone;
  RowStatus status = RowStatus::kOk;
  std::string message;              // for the page's message line
  std::vector<Value> values;        // the row the page shows, when ShowsRow()
  int slot = 0;                     // the key (0) or index read by, for the counter
  std::vector<size_t> wrongFields;  // 0-based columns whose typed text was refused
  std::string reopened;             // a table opened again for a new layout ("" none)
  int64_t rows = 0;                 // ReadEvery: the rows handed on

  bool Ran() const { return stop == Stop::kNone; }
  bool Done() const { return Ran() && status == RowStatus::kOk; }
  // The page shows the row of values.
  bool ShowsRow() const {
    return Ran() && (status == RowStatus::kOk || status == RowStatus::kFoundNext ||
                     status == RowStatus::kFoundFirst);
  }
};

enum class Move { kFirst, kLast, kNext, kPrevious, kByKey };

// Reads page's table in the order of column (the key's or an index's name); kByKey
// positions on typedKey, the text typed in that column's field editor. The reading
// password is asked first. "Index not found." is shown for a column that is no key or
// index (status kNoSuchIndex).
RecordOutcome Read(Session& s, int page, Move move, const std::string& column,
                   const std::string& typedKey = "");

// Hands every live row of page's table that meets filter (every row with no condition) to
// row (its plain bytes), in the order of column, streaming the files once (on the order's
// column, only the entries a condition leaves), with progress and Cancel through the
// session's Dialogs; status kEnd when all were handed, kEmpty or kAllDeleted when there was
// none, kDamaged (reported) when an entry cannot be right; rows the count handed on. The
// reading password is asked first.
RecordOutcome ReadEvery(Session& s, int page, const std::string& column,
                        const std::function<void(std::string_view row)>& row,
                        const RowFilter& filter = RowFilter());

// The live rows of page's table at positions [first, first + n) in the order of column (the
// key's or an index's name) and their count, read through only those entries and rows
// (storage/rows_at.h), for a grid of rows. The reading password is asked first; a file
// error is reported once.
struct [[nodiscard]] RowsOutcome {
  Stop stop = Stop::kNone;
  RowStatus status = RowStatus::kOk;  // as ReadRowsAt gives it, or kNoSuchIndex
  std::string message;                // when status is not kOk, for the page's message line
  int64_t count = 0;                  // live rows in the order
  std::vector<PositionedRow> rows;    // plain bytes, positions first, first + 1, ...
  bool Ran() const { return stop == Stop::kNone; }
};
RowsOutcome RowsAt(Session& s, int page, const std::string& column, int64_t first, int64_t n);
// The same for the rows at the given positions (ascending), as a grid of filtered rows reads
// them (storage/rows_at.h).
RowsOutcome RowsAtPositions(Session& s, int page, const std::string& column,
                            const std::vector<int64_t>& positions);

// The positions in the order of column of the rows of page's table that meet filter, for a
// grid of those rows: the table walked once (the order's range of the filter only) with
// progress, whose Cancel stops the command (WorkCancelled goes to the caller). The reading
// password is asked first; a file error is reported once. status kEnd when the walk ended,
// otherwise as RowsAt gives it; 4 bytes are kept for each row that matched.
struct [[nodiscard]] MatchesOutcome {
  Stop stop = Stop::kNone;
  RowStatus status = RowStatus::kEnd;
  std::string message;  // when status is not kEnd, for the page's message line
  std::vector<int32_t> positions;
  bool Ran() const { return stop == Stop::kNone; }
};
MatchesOutcome MatchingPositions(Session& s, int page, const std::string& column,
                                 const RowFilter& filter);

// Find in a grid: the position in the order of column of the next row after from (before it
// when backward) that meets filter and shows text in one of its columns (RowFinder); -1 when
// none does. Progress and Cancel, the password and file errors as MatchingPositions.
struct [[nodiscard]] FindOutcome {
  Stop stop = Stop::kNone;
  RowStatus status = RowStatus::kOk;
  std::string message;  // when status is not kOk
  int64_t position = -1;
  bool Ran() const { return stop == Stop::kNone; }
};
FindOutcome FindRow(Session& s, int page, const std::string& column, const RowFilter& filter,
                    const std::string& text, int64_t from, bool backward);

// A grid in the order of any column (layoutColumn, 0-based), as sorted reading orders it:
// the data-file numbers of the rows that meet filter, sorted (storage/rows_at.h), with
// progress and Cancel; 4 bytes kept for each row. The reading password first, a file error
// reported once; status kEnd when every row was sorted.
struct [[nodiscard]] SortedOutcome {
  Stop stop = Stop::kNone;
  RowStatus status = RowStatus::kEnd;
  std::string message;
  std::vector<int32_t> rows;
  bool Ran() const { return stop == Stop::kNone; }
};
SortedOutcome RowsSortedBy(Session& s, int page, size_t layoutColumn, const RowFilter& filter);
// The rows numbered rows in the data file, as positions firstPosition on (a row deleted since
// left out), and the search among them for a grid's Find (FindInNumberedRows).
RowsOutcome NumberedRows(Session& s, int page, const std::vector<int32_t>& rows, int64_t firstPosition);
FindOutcome FindInRows(Session& s, int page, const std::vector<int32_t>& rows, const std::string& text,
                       int64_t from, bool backward);

// The page is cleared for a new row: it shows no row and stands on no entry in any order.
void ClearRow(Session& s, int page);

// What tells that page's table was changed by this or any other user or program: the
// stamps of its data, key and index files (nullopt for a file that is not there). No file
// is opened or locked; a grid compares them to know when to read its rows again.
std::vector<std::optional<platform::FileStamp>> TableStamps(Session& s, int page);

// The 1-based place of the page's row in the order of slot, for the page's counter (0 when
// the page shows no row). A slot moved to the row read finds its entry now; past the last
// row the place is the table's row count.
int32_t CounterPlace(Session& s, int page, int slot);

// The texts the field editors show for a row of values, one per column.
std::vector<std::string> EditorTexts(const TableDesc& t, const std::vector<Value>& values);

// Inserts the row typed into the page's editors (one text per column, as typed). The
// reading and writing passwords are asked first; on the catalogue page the row is a
// table definition or macro and is checked before it is stored.
RecordOutcome Insert(Session& s, int page, const std::vector<std::string>& texts);

// Updates the row the page shows with the typed texts. On the catalogue page a changed
// definition of an existing table restructures it first (reopened names it).
RecordOutcome Update(Session& s, int page, const std::vector<std::string>& texts);

// Deletes the row the page shows, after the confirmation. shownName is the catalogue
// row's Name as its page shows it (for the writing password of the catalogue page).
RecordOutcome Delete(Session& s, int page, const std::string& shownName = "");

// The restore list of page's table, newest deletion first: empty (with "There are no
// deleted rows!" shown) when there is none; nullopt when a password was refused or a file
// failed. forWriting asks the writing password too, as the page's restore does.
struct DeletedEntry {
  int32_t row = 0;
  std::string text;  // the row's text, its lost first two characters as blanks
  bool lost = false;
  std::string line;  // as the list shows it: the text, five blanks, "|" and the row
};
std::optional<std::vector<DeletedEntry>> ListDeleted(Session& s, int page, bool forWriting = true);

// The values of deleted row for the page to show (an Insert stores them), after the
// reading and writing passwords; found is false when it is not a deleted row of the table.
struct [[nodiscard]] RestoredRow {
  Stop stop = Stop::kNone;
  bool found = false;
  std::vector<Value> values;
  bool lost = false;  // its first two characters were lost and stand as blanks
};
RestoredRow TakeDeleted(Session& s, int page, int32_t row);

}  // namespace kelmora::commands
