#pragma once
// Export of a table's live rows to a text file of the output folder, in the order of its
// key or of an index: fields separated by a delimiter (Name_Dlm.txt), or fixed-width
// columns under a header line for reading and printing (Name_Prt.txt). Lines end in CR LF;
// the text is Windows-1252, as in the table's own files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "storage/row_status.h"

namespace kelmora {

class Session;
struct TableDesc;
struct TableLayout;

enum class TextFormat { kDelimited, kPrint };

// The columns an export offers: all but a last SkipLine column.
size_t ExportableColumns(const TableLayout& layout);

// The file an export writes for table (Windows-1252 name): table + "_Dlm.txt" or "_Prt.txt".
std::string TextExportFileName(std::string_view table, TextFormat format);

// The line of one row (its plain bytes) for the columns marked in exported, without its
// line end. Delimited: String and Text trimmed, their double quotes made blanks and a
// non-empty value quoted; Num and Date as a field editor shows them; each cell followed
// by the delimiter, the last one removed.
std::string DelimitedLine(const TableLayout& layout, std::string_view row,
                          const std::vector<bool>& exported, const std::string& delimiter);
// Print format: one cell per column of PrintWidth blanks; texts from its second
// character, Num and Date right-aligned, a whole number grouped in thousands (',' in
// English, '.' in Italian) and 0 left blank; CR LF shown as " |" and a tab as a blank.
// A value longer than its cell is written whole rather than cut.
std::string PrintLine(const TableLayout& layout, std::string_view row,
                      const std::vector<bool>& exported, bool english);
// The header line of the print format: the column names placed as their values are.
std::string PrintHeader(const TableLayout& layout, const std::vector<bool>& exported);
// The width of a column's print cell: Length + 2 (+ 2 more for a Date), at least the
// trimmed name's length + 2.
size_t PrintWidth(const TableLayout& layout, size_t column);

// The delimiter the delimited export offers, and takes when none is given.
inline constexpr char kDefaultDelimiter[] = ";";

struct TextExportRequest {
  TextFormat format = TextFormat::kDelimited;
  std::vector<bool> exported;  // by column; missing entries count as not exported
  std::string delimiter = kDefaultDelimiter;
  int slot = 0;  // 0 the key's order, 1..10 an index's
};
struct TextExportResult {
  RowStatus status = RowStatus::kOk;  // RowStatus::kEnd when every row was written; kEmpty, kAllDeleted, kDamaged
  int64_t rows = 0;  // lines of rows written
};
// Writes the table's rows to path, replacing a file of that name only once the new one is
// complete. File errors are RuntimeErrors; nothing is left at path's place then but the
// file that was there before.
TextExportResult ExportText(Session& s, const TableDesc& table, const TextExportRequest& request,
                            const std::string& path);

// The text export command once its columns and order are chosen: the delimiter is asked
// ("Fill in with columns delimiter:", ";" offered) unless given, the file is written into
// the output folder, a file or damage error is reported, and the delimited file's place is
// told. Returns the path written, or "" when the command stopped.
std::string RunTextExport(Session& s, const TableDesc& table, TextExportRequest request,
                          const std::optional<std::string>& delimiter);

}  // namespace kelmora
