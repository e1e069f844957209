/*
 * Turns each row a TableIterator yields into one text line, either delimited or in fixed-width
 * print cells, and writes the lines through a SequentialWriter into a FileRewrite, whose Commit is
 * what puts the new file in place of the one at path. Fields cuts a row's bytes by the layout's
 * column lengths; the line builders take only columns below ExportableColumns that are marked in
 * exported. Each step on the output file runs inside WritingOutput, and RunTextExport reports an
 * OutputError and a RuntimeError under different report codes. A damaged table returns before
 * Commit.
 */
#include "exchange/text_export.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "common/value.h"
#include "platform/file_system.h"
#include "startup/startup.h"
#include "storage/field_transfer.h"
#include "storage/report_error.h"
#include "storage/rewrite.h"
#include "storage/session.h"
#include "storage/table_cursor.h"
#include "storage/table_desc.h"
#include "storage/table_iterator.h"

namespace kelmora {
namespace {

// An index past the vector's end counts as not exported, so a short vector exports only the
// leading columns it marks.
bool IsExported(const std::vector<bool>& exported, size_t c) {
  return c < exported.size() && exported[c];
}

// String and Text columns (both stored as texts).
bool IsTextColumn(const ColumnRecord& c) { return c.Type == kTypeString; }

// The fields of a row, by column, as views into its bytes.
std::vector<std::string_view> Fields(const TableLayout& layout, std::string_view row) {
  // Columns lie end to end with no gaps: with lengths 10, 5 and 8 the fields start at 0, 10 and
  // 15. A negative Length counts as 0; a column starting past the row's end gets an empty view,
  // and one cut by the end is shortened.
  std::vector<std::string_view> fields;
  fields.reserve(layout.Columns.size());
  size_t at = 0;
  for (const ColumnRecord& c : layout.Columns) {
    const size_t length = static_cast<size_t>(std::max(0, c.Length));
    fields.push_back(at < row.size() ? row.substr(at, length) : std::string_view());
    at += length;
  }
  return fields;
}

// A whole number in thousands groups: 1200000 -> 1,200,000; 0 -> "".
std::string Grouped(double v, char separator) {
  // Zero gives "" so that it prints blank. The digits of the absolute value get a separator before
  // each digit that has a multiple of three digits after it, and the sign is added back: -1234567
  // gives "-1,234,567".
  if (v == 0) return "";
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.0f", std::fabs(v));
  const std::string d = digits;
  std::string out;
  for (size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) out += separator;
    out += d[i];
  }
  return v < 0 ? "-" + out : out;
}

// value placed in a cell of width blanks: from its second character, or right-aligned.
void PutInCell(std::string& line, size_t width, const std::string& value, bool right) {
  // A left-aligned value needs one leading blank, so it fits when its length + 1 is at most width.
  // With width 6, "abc" gives " abc  " on the left and "   abc" on the right; a value that does
  // not fit gets no padding and pushes the later cells right.
  if (value.size() + (right ? 0 : 1) > width) {  // never cut a value: the cell grows
    line += right ? value : " " + value;
    return;
  }
  if (right) line += std::string(width - value.size(), ' ') + value;
  else line += " " + value + std::string(width - 1 - value.size(), ' ');
}

}  // namespace

size_t ExportableColumns(const TableLayout& layout) {
  size_t n = layout.Columns.size();
  // Only the last column is checked, so at most one SkipLine column is left out.
  if (n > 0 && IsSkipLineColumn(layout.Columns.back())) --n;
  return n;
}

std::string TextExportFileName(std::string_view table, TextFormat format) {
  // The table name is trimmed first: "Orders  " gives "Orders_Dlm.txt".
  return Trim(table) + (format == TextFormat::kDelimited ? "_Dlm.txt" : "_Prt.txt");
}

size_t PrintWidth(const TableLayout& layout, size_t column) {
  const ColumnRecord& c = layout.Columns.at(column);
  // A Num column of Length 8 named "Amount" gets 10, a Date of Length 8 gets 12, and a column of
  // Length 3 named "Customer" gets 10 from its name.
  size_t width = static_cast<size_t>(std::max(0, c.Length)) + 2 + (c.Type == kTypeDate ? 2 : 0);
  return std::max(width, Trim(c.Name).size() + 2);
}

std::string DelimitedLine(const TableLayout& layout, std::string_view row,
                          const std::vector<bool>& exported, const std::string& delimiter) {
  const std::vector<std::string_view> fields = Fields(layout, row);
  std::string line;
  bool any = false;
  for (size_t c = 0; c < ExportableColumns(layout); ++c) {
    if (!IsExported(exported, c)) continue;
    const ColumnRecord& column = layout.Columns[c];
    std::string cell;
    if (IsTextColumn(column)) {
      cell = Trim(fields[c]);
      // Quotes become blanks so that none can close the quoted field early: `  say "hi" ` gives
      // `"say  hi "`. An empty text stays unquoted, leaving nothing between two delimiters.
      for (char& ch : cell)
        if (ch == '"') ch = ' ';
      if (!cell.empty()) cell = "\"" + cell + "\"";
    } else {
      cell = Trim(DisplayText(column, fields[c]));
    }
    line += cell + delimiter;
    any = true;
  }
  // Drops the delimiter after the last cell; the delimiter's length is used, so it may be several
  // characters long. With no exported column the line is "".
  if (any) line.resize(line.size() - delimiter.size());
  return line;
}

std::string PrintHeader(const TableLayout& layout, const std::vector<bool>& exported) {
  std::string line;
  for (size_t c = 0; c < ExportableColumns(layout); ++c) {
    if (!IsExported(exported, c)) continue;
    const ColumnRecord& column = layout.Columns[c];
    // Names of non-text columns are right-aligned, as their values are, so each name sits over its
    // column.
    PutInCell(line, PrintWidth(layout, c), Trim(column.Name), !IsTextColumn(column));
  }
  return line;
}

std::string PrintLine(const TableLayout& layout, std::string_view row,
                      const std::vector<bool>& exported, bool english) {
  const std::vector<std::string_view> fields = Fields(layout, row);
  std::string line;
  for (size_t c = 0; c < ExportableColumns(layout); ++c) {
    if (!IsExported(exported, c)) continue;
    const ColumnRecord& column = layout.Columns[c];
    const size_t width = PrintWidth(layout, c);
    if (IsTextColumn(column)) {
      PutInCell(line, width, Trim(fields[c]), false);
      continue;
    }
    std::string value = DisplayText(column, fields[c]);
    if (column.Type == kTypeNum) {
      const std::optional<double> v = ParseNumber(value);
      // Only whole numbers below 1e15 in size are regrouped: in English 1200000 gives "1,200,000",
      // in Italian "1.200.000". Fractions and text that does not parse stay as DisplayText shows
      // them.
      if (v && std::floor(*v) == *v && std::fabs(*v) < 1e15)
        value = Grouped(*v, english ? ',' : '.');
    }
    PutInCell(line, width, value, true);
  }
  std::string out;
  out.reserve(line.size());
  // Replaced after padding: " |" has the same two characters as CR LF, so the cell widths hold and
  // each row stays on one printed line.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
      out += " |";
      ++i;
    } else {
      out += line[i] == '\t' ? ' ' : line[i];
    }
  }
  return out;
}

TextExportResult ExportText(Session& s, const TableDesc& table, const TextExportRequest& request,
                            const std::string& path) {
  TextExportResult result;
  TableIterator rows(s, table, request.slot);
  // Every step on the file written is the output's: its errors are OutputErrors.
  std::unique_ptr<platform::File> previous;
  std::optional<FileRewrite> rewrite;
  std::optional<SequentialWriter> out;
  WritingOutput([&] {
    // The existing file is opened before the rewrite starts and handed to Commit; previous stays
    // null when there was no file.
    if (s.fs().FileExists(path)) previous = s.fs().Open(path, platform::OpenMode::kReadWrite);
    rewrite.emplace(s.fs(), path);
    out.emplace(rewrite->file());
    // The header line is followed by a line holding a single blank.
    if (request.format == TextFormat::kPrint)
      out->Add(PrintHeader(table.Layout, request.exported) + "\r\n \r\n");
  });
  int32_t row = 0;
  std::string_view bytes;
  std::string line;
  while (rows.Next(row, bytes)) {
    line = request.format == TextFormat::kDelimited
               ? DelimitedLine(table.Layout, bytes, request.exported, request.delimiter)
               : PrintLine(table.Layout, bytes, request.exported, s.English());
    line += "\r\n";
    WritingOutput([&] { out->Add(line); });
    // Progress is shown only every 65536 rows.
    if (++result.rows % 65536 == 0) s.dialogs().Progress(rows.done(), rows.total());
  }
  // Flushed inside WritingOutput, so a failing last write is an output error too.
  WritingOutput([&] { out->Flush(); });
  s.dialogs().Progress(0, 0);
  result.status = rows.status();
  if (result.status == RowStatus::kDamaged) return result;  // the new file is dropped
  // Reached only for statuses other than kDamaged, so an empty table still replaces the file with
  // its header or with nothing.
  WritingOutput([&] { rewrite->Commit(previous.get()); });
  return result;
}

std::string RunTextExport(Session& s, const TableDesc& t, TextExportRequest request,
                          const std::optional<std::string>& delimiter) {
  // A given delimiter is used without asking; otherwise the user is asked with ";" offered. A
  // cancelled or blank answer stops the command with "", and a kept one is trimmed: " , " gives
  // ",".
  if (request.format == TextFormat::kDelimited) {
    const std::optional<std::string> answer =
        delimiter ? delimiter
                  : s.dialogs().Input(s.T(Msg::AskDelimiter), s.T(Msg::TableTitle) + t.TableName,
                                      kDefaultDelimiter);
    if (!answer || Trim(*answer).empty()) return "";
    request.delimiter = Trim(*answer);
  }
  const std::string fileName = TextExportFileName(t.TableName, request.format);
  const std::string path = s.PathIn(s.PersDataFolder, fileName);
  try {
    ShowWait(s);
    // An OutputError (from writing the file) is reported with the maintenance code and a
    // RuntimeError with the read code, each with its error number.
    const TextExportResult result = ExportText(s, t, request, path);
    s.dialogs().Status("");
    if (result.status == RowStatus::kDamaged) {
      ReportDamagedTable(s, t.TableName);
      return "";
    }
  } catch (const OutputError& error) {
    ReportError(s, t.TableName, ReportCode::kMaintenance, error.number());
    return "";
  } catch (const RuntimeError& error) {
    ReportError(s, t.TableName, ReportCode::kRead, error.number());
    return "";
  }
  // Only the delimited export tells the user where its file is; the print export just returns its
  // path.
  if (request.format == TextFormat::kDelimited)
    s.dialogs().Message(s.T(Msg::FilePrefix) + fileName + "\r" + s.T(Msg::CreatedInFolder) +
                            Utf8ToCp1252(s.PersDataFolder),
                        s.ProgramTitle());
  return path;
}

}  // namespace kelmora
