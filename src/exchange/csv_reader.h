#pragma once
// Reading a CSV file (RFC 4180) as rows of text cells, streamed a row at a time so that
// its size costs time, never memory. Fields are separated by commas (by semicolons when
// the first line holds more of them than commas, outside quotes), a quoted field holds
// commas, line breaks and "" for a quote, and lines end with CR LF, LF or CR. The text is
// UTF-8 (a byte-order mark skipped) or, when the file is no valid UTF-8, Windows-1252;
// either way the cells are handed on in UTF-8.
#include <cstddef>
#include <stdexcept>
#include <string>

#include "exchange/xlsx_reader.h"

namespace kelmora {

namespace platform {
class FileSystem;
}

// A file that is no readable CSV: the reason (UTF-8), with the line where it was found.
struct CsvError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct CsvLimits {
  size_t fieldBytes = size_t{1} << 20;  // one field at most (a Text value is far shorter)
  size_t columns = kSheetColumns;       // fields of a row at most
};

// True for a file name that ends with ".csv" (letter case ignored).
bool IsCsvFile(const std::string& path);

// Streams the rows of the CSV file at path (file system encoding) to sink, in order: row
// i is the file's i-th record (0-based; the first is the header), every field a kText
// cell, an empty field an empty cell; a record with no field but an empty one (an empty
// line) is a row of no cells. A quote inside an unquoted field, or text after a closing
// quote, is kept as written. Throws CsvError for a quote left open at the end of the
// file or a field or a row beyond the limits; the rows handed on before stand. File
// errors are RuntimeErrors.
void ReadCsvRows(platform::FileSystem& fs, const std::string& path, const SheetRowSink& sink,
                 const CsvLimits& limits = {});

}  // namespace kelmora
