#pragma once
// Reading the cells of a workbook (.xlsx): the active sheet (the first when none is
// marked), found from workbook.xml through its relationships, as rows of typed cells.
// The small parts (relationships, workbook, styles) are read whole and the shared strings
// are loaded first; the sheet itself is streamed out of the package through a streaming
// XML parser and handed on a row at a time, so its size costs time, never memory. Rows and
// columns stand where their references put them; the gaps are empty cells.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelmora {

namespace platform {
class FileSystem;
}

struct SheetCell {
  enum class Kind { kEmpty, kText, kNumber, kDate, kBoolean, kError };
  Kind kind = Kind::kEmpty;
  std::string text;   // kText: UTF-8, whitespace and line breaks kept; kError: its name
  double number = 0;  // kNumber, kDate (a serial day number), kBoolean (1 or 0)
};

// One row of the sheet as the reader hands it on.
struct SheetRow {
  size_t index = 0;                          // the sheet's row number - 1
  std::vector<SheetCell> cells;              // up to the row's last cell that is not empty
  const SheetCell& At(size_t column) const;  // empty outside the cells held
};

// A whole sheet in memory, for small sheets.
struct Sheet {
  // Row r (0-based) is the sheet's row r + 1; a row holds cells up to its last one.
  std::vector<std::vector<SheetCell>> rows;
  const SheetCell& At(size_t row, size_t column) const;  // empty outside the cells held
};

// A file that is no readable workbook: what names the file and the reason (UTF-8).
struct WorkbookError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The part of a workbook read whole at most, uncompressed: a larger part (a zip bomb, or
// shared strings far beyond what a table takes in) is refused.
inline constexpr size_t kMaxWorkbookPartBytes = size_t{256} << 20;
// The sheet's XML streamed at most: a sheet of every row a sheet may have, each row wide,
// fits; a zip bomb is refused once it has cost this much time.
inline constexpr uint64_t kMaxWorkbookSheetBytes = uint64_t{8} << 30;
// The columns a sheet may have.
inline constexpr size_t kSheetColumns = 16384;

struct WorkbookLimits {
  size_t partBytes = kMaxWorkbookPartBytes;      // each part read whole
  uint64_t sheetBytes = kMaxWorkbookSheetBytes;  // the sheet, streamed
  // Cells from this column on are read and checked but not handed on.
  size_t columns = kSheetColumns;
};

// Takes each row of the sheet, in order; returns false to stop the reading there.
using SheetRowSink = std::function<bool(const SheetRow& row)>;

// Streams the rows of the active sheet of the workbook at path (file system encoding) to
// sink: every row the sheet writes, empty ones too, in order (rows the sheet leaves out
// are not handed on). Throws WorkbookError when the file is no workbook or is damaged (the
// rows handed on before the damage was found stand), or when one row's cells would take
// more than twice partBytes of memory (the empty cells before a cell included, a shared
// string counted for every cell that names it); file errors are RuntimeErrors.
void ReadWorkbookRows(platform::FileSystem& fs, const std::string& path, const SheetRowSink& sink,
                      const WorkbookLimits& limits = {});

// Reads the whole active sheet into memory, every part (the sheet too) capped at
// maxPartBytes; throws as ReadWorkbookRows does, and also when the sheet's cells would take
// more than twice maxPartBytes of memory.
Sheet ReadWorkbookSheet(platform::FileSystem& fs, const std::string& path,
                        size_t maxPartBytes = kMaxWorkbookPartBytes);

// True when a number format code shows a date: the built-in formats 14 to 22, or a code
// with day, month or year placeholders outside quoted text, escapes and [...] sections.
bool IsDateFormat(int formatId, const std::string& code);

}  // namespace kelmora
