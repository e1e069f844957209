/*
 * Reads a CSV file in two passes over the same open file. ShapeOf first settles the encoding and
 * the delimiter, then ReadCsvRows runs a four-state field parser over every byte and hands each
 * finished record to the sink. Both passes go through EachByte in 64 KiB chunks, so memory holds
 * one chunk, one field and one row. The sink can end the read by returning false, and the limits
 * on field bytes and field count throw CsvError naming the current line.
 */
#include "exchange/csv_reader.h"

#include <memory>
#include <vector>

#include "common/text.h"
#include "platform/file_system.h"

namespace kelmora {
namespace {

constexpr size_t kChunk = size_t{1} << 16;

// Reads the file in chunks, handing each byte to take; stops early when take says so.
template <typename Take>
void EachByte(platform::File& file, Take take) {
  std::vector<char> buffer(kChunk);
  uint64_t offset = 0;
  for (;;) {
    const size_t n = file.ReadAt(offset, buffer.data(), buffer.size());
    // A read that returns no bytes is taken as the end of the file.
    if (n == 0) return;
    for (size_t i = 0; i < n; ++i)
      if (!take(static_cast<unsigned char>(buffer[i]))) return;
    // Each pass reads by absolute offset from 0, so the second pass needs no rewind after ShapeOf.
    offset += n;
  }
}

// What the whole file says before its rows are read: its encoding and its delimiter.
struct CsvShape {
  bool utf8 = true;
  bool byteOrderMark = false;
  char delimiter = ',';
};

CsvShape ShapeOf(platform::File& file) {
  CsvShape shape;
  int pending = 0;  // continuation bytes still due in a UTF-8 sequence
  uint32_t first = 0;
  uint64_t index = 0;
  bool firstLine = true, quoted = false;
  size_t commas = 0, semicolons = 0;
  unsigned char head[3] = {0, 0, 0};
  // Reads on until both the encoding and the first line are known.
  const auto check = [&](unsigned char c) {
    if (index < 3) head[index] = c;
    ++index;
    if (firstLine) {
      if (c == '"') quoted = !quoted;
      else if (!quoted && (c == '\n' || c == '\r')) firstLine = false;
      else if (!quoted && c == ',') ++commas;
      else if (!quoted && c == ';') ++semicolons;
    }
    // Once the text is found not to be UTF-8, only the first-line counting goes on.
    if (!shape.utf8) return;
    if (pending > 0) {
      // Overlong forms and surrogates are no UTF-8.
      if ((c & 0xC0) != 0x80 ||
          (first != 0 && ((first == 0xE0 && c < 0xA0) || (first == 0xF0 && c < 0x90) ||
                          (first == 0xED && c > 0x9F) || (first == 0xF4 && c > 0x8F)))) {
        shape.utf8 = false;
        return;
      }
      first = 0;
      --pending;
      return;
    }
    if (c < 0x80) return;
    // C0 and C1 lead only overlong forms, and leads above F4 would pass U+10FFFF.
    if (c < 0xC2 || c > 0xF4) {
      shape.utf8 = false;
      return;
    }
    // A lead byte of E2 gives 2, so the next two bytes must be continuation bytes.
    pending = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    first = c;
  };
  EachByte(file, [&](unsigned char c) {
    check(c);
    // The read stops once the text is known not to be UTF-8 and the first line has ended; a valid
    // UTF-8 file is read to its end.
    return shape.utf8 || firstLine;
  });
  // A sequence cut short by the end of the file is not UTF-8.
  if (pending > 0) shape.utf8 = false;
  // A byte-order mark counts only in a file that is valid UTF-8.
  shape.byteOrderMark = shape.utf8 && index >= 3 && head[0] == 0xEF && head[1] == 0xBB &&
                        head[2] == 0xBF;
  // A tie between semicolons and commas keeps the comma.
  if (semicolons > commas) shape.delimiter = ';';
  return shape;
}

}  // namespace

bool IsCsvFile(const std::string& path) {
  return path.size() >= 4 && EqualText(std::string_view(path).substr(path.size() - 4), ".csv");
}

void ReadCsvRows(platform::FileSystem& fs, const std::string& path, const SheetRowSink& sink,
                 const CsvLimits& limits) {
  const std::unique_ptr<platform::File> file = fs.Open(path, platform::OpenMode::kRead);
  const CsvShape shape = ShapeOf(*file);

  enum class State { kFieldStart, kUnquoted, kQuoted, kQuoteInQuoted };
  State state = State::kFieldStart;
  SheetRow row;
  std::string field;
  size_t line = 1;
  bool lastWasCr = false, stopped = false;
  // The three bytes of a byte-order mark are passed over before parsing.
  uint64_t skip = shape.byteOrderMark ? 3 : 0;

  const auto fail = [&](const std::string& why) {
    throw CsvError(why + " (line " + std::to_string(line) + ")");
  };
  const auto endField = [&] {
    // The check comes before the push, so limits.columns fields are accepted and one more throws.
    if (row.cells.size() >= limits.columns) fail("a row with more than " + std::to_string(limits.columns) + " fields");
    SheetCell cell;
    // An empty field stays an empty cell, and only non-empty text is converted from Windows-1252.
    if (!field.empty()) {
      cell.kind = SheetCell::Kind::kText;
      cell.text = shape.utf8 ? field : Cp1252ToUtf8(field);
    }
    row.cells.push_back(std::move(cell));
    field.clear();
  };
  const auto endRow = [&] {
    endField();
    // An empty line is a row of no cells.
    if (row.cells.size() == 1 && row.cells[0].kind == SheetCell::Kind::kEmpty) row.cells.clear();
    while (!row.cells.empty() && row.cells.back().kind == SheetCell::Kind::kEmpty) row.cells.pop_back();
    if (!sink(row)) stopped = true;
    // index counts records, not lines: a quoted line break keeps one record going.
    ++row.index;
    row.cells.clear();
    state = State::kFieldStart;
  };
  const auto add = [&](unsigned char c) {
    // The check comes before the append, so a field of exactly fieldBytes bytes is accepted.
    if (field.size() >= limits.fieldBytes)
      fail("a field longer than " + std::to_string(limits.fieldBytes) + " bytes");
    field += static_cast<char>(c);
  };

  EachByte(*file, [&](unsigned char c) {
    if (skip > 0) {
      --skip;
      return true;
    }
    const bool lf = c == '\n', cr = c == '\r';
    // Each CR, and each LF not preceded by a CR, counts a line, so CR LF counts once; lines inside
    // quotes count too, so errors name the file's line.
    if (cr || (lf && !lastWasCr)) ++line;
    // Outside quotes the CR has already ended the row, so its LF is dropped; inside quotes both
    // bytes are kept as field text.
    if (lf && lastWasCr && state != State::kQuoted) {
      lastWasCr = false;  // the LF of a CR LF that ended the row
      return true;
    }
    lastWasCr = cr;
    switch (state) {
      case State::kFieldStart:
        // A quote opens a quoted field only at the start of a field; anywhere else it is kept as
        // text.
        if (c == '"') {
          state = State::kQuoted;
          return true;
        }
        [[fallthrough]];
      case State::kUnquoted:
        if (c == static_cast<unsigned char>(shape.delimiter)) {
          endField();
          state = State::kFieldStart;
        } else if (lf || cr) {
          endRow();
        } else {
          add(c);
          state = State::kUnquoted;
        }
        break;
      case State::kQuoted:
        // A quote inside a quoted field either closes it or is the first half of "".
        if (c == '"') state = State::kQuoteInQuoted;
        else add(c);
        break;
      case State::kQuoteInQuoted:
        if (c == '"') {
          add(c);
          state = State::kQuoted;
        } else if (c == static_cast<unsigned char>(shape.delimiter)) {
          endField();
          state = State::kFieldStart;
        } else if (lf || cr) {
          endRow();
        } else {
          add(c);  // text after the closing quote is kept as written
          state = State::kUnquoted;
        }
        break;
    }
    // Returning false stops EachByte as soon as the sink has declined a row.
    return !stopped;
  });
  // A read the sink stopped ends without the open-quote check and without a last record.
  if (stopped) return;
  // A quote still open at the end of the file throws, after the earlier rows have been handed on.
  if (state == State::kQuoted) fail("a quoted field that is never closed");
  // The last record, when the file does not end with a line end.
  if (state != State::kFieldStart || !field.empty() || !row.cells.empty()) endRow();
}

}  // namespace kelmora
