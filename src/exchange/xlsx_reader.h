#pragma once
// Reading the cells of a workbook (.xlsx): the active sheet (the first when none is
// marked), found from workbook.xml through its relationships, as rows of typed cells.
// Rows and columns stand where their references put them; the gaps are empty cells.
#include <cstddef>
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
  std::string text;   // kText: UTF-8, whitespace and line breaks kept
  double number = 0;  // kNumber, kDate (a serial day number), kBoolean (1 or 0)
};

struct Sheet {
  // Row r (0-based) is the sheet's row r + 1; a row holds cells up to its last one.
  std::vector<std::vector<SheetCell>> rows;
  const SheetCell& At(size_t row, size_t column) const;  // empty outside the cells held
};

// A file that is no readable workbook: what names the file and the reason (UTF-8).
struct WorkbookError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The part of a workbook read at most, uncompressed: a larger part (a zip bomb, or a sheet
// far beyond what a table takes in) is refused.
inline constexpr size_t kMaxWorkbookPartBytes = size_t{256} << 20;

// Reads the active sheet of the workbook at path (file system encoding). Throws
// WorkbookError when the file is no workbook or is damaged, or when the sheet's cells
// would take more than twice maxPartBytes of memory (the empty cells before a cell
// included, a shared string counted for every cell that names it); file errors are
// RuntimeErrors.
Sheet ReadWorkbookSheet(platform::FileSystem& fs, const std::string& path,
                        size_t maxPartBytes = kMaxWorkbookPartBytes);

// True when a number format code shows a date: the built-in formats 14 to 22, or a code
// with day, month or year placeholders outside quoted text, escapes and [...] sections.
bool IsDateFormat(int formatId, const std::string& code);

}  // namespace kelmora
