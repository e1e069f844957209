/*
 * Turns what the command line's commands find into output and messages. A table name typed in
 * UTF-8 is resolved to a session page, with a message that tells a table that failed to open from
 * one that does not exist. Rows are written as CSV lines, one field per column that is not a
 * skip-line column. The words after a command are checked as positional arguments or bounded whole
 * numbers. Names pass through Utf8ToCp1252 before reaching the session, and text passes through
 * Cp1252ToUtf8 on the way out. CsvRowWriter writes the same CSV from raw fixed-length records,
 * buffering its output in blocks that Flush or its destructor writes.
 */
#include <algorithm>
#include <array>
#include <ostream>
#include <unordered_set>

#include "cli.h"
#include "commands.h"
#include "commands/record_commands.h"
#include "commands/table_commands.h"
#include "common/dates.h"
#include "common/errors.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "storage/field_transfer.h"
#include "storage/report_error.h"
#include "storage/session.h"
#include "storage/table_files.h"

namespace kelmora::cli {

// Yields the tables that the folder's file names stand for and that have no open page, compared
// upper-cased as PageOf compares; a folder that cannot be listed gives an empty list.
std::vector<std::string> TablesWithoutPage(Session& s) {
  std::vector<std::string> files, out;
  try {
    for (const std::string& f : s.fs().ListFiles(s.DataFolder)) files.push_back(Utf8ToCp1252(f));
  } catch (const RuntimeError&) {
    return out;
  }
  std::unordered_set<std::string> paged;  // folded, as PageOf compares
  for (const TableDesc& t : s.OpenTables) paged.insert(UpperCase(t.TableName));
  for (const std::string& name : TableNamesOf(files))
    if (!paged.count(UpperCase(name))) out.push_back(name);
  return out;
}

// A name matching such a table means the table exists but failed to open, and the reason was
// reported earlier; otherwise the table does not exist.
std::string NoTableMessage(Session& s, const std::string& utf8Name) {
  const std::string wanted = Trim(Utf8ToCp1252(utf8Name));
  for (const std::string& name : TablesWithoutPage(s))
    if (EqualText(name, wanted))
      return "kelmora-cli: table " + Cp1252ToUtf8(name) +
             " could not be opened (the reason is above)\n";
  return "kelmora-cli: no table " + utf8Name + "\n";
}

// Only a RuntimeError becomes a report on the table and kExitStopped; any other exception passes
// on to main's catch-all.
int Guarded(Context& c, const std::string& utf8Table, const std::function<int()>& work) {
  try {
    return work();
  } catch (const RuntimeError& e) {
    ReportError(c.session, Utf8ToCp1252(utf8Table), ReportCode::kMaintenance, e.number());
    return kExitStopped;
  }
}

// 0 stands for no page of that name, as the callers test.
int FindPage(Session& s, const std::string& utf8Name) {
  return s.PageOf(Trim(Utf8ToCp1252(utf8Name)));
}

int PageNamed(Context& c, const std::string& utf8Name) {
  const int page = FindPage(c.session, utf8Name);
  if (page == 0) c.err << NoTableMessage(c.session, utf8Name);
  return page;
}

int PageForReading(Context& c, const std::string& utf8Name) {
  Session& s = c.session;
  const int page = PageNamed(c, utf8Name);
  if (page == 0) return 0;
  const TableDesc& t = s.Table(page);
  // A page with a warning other than a catalogue one shows only the warning, as in the
  // window: it has nothing to read with. A table to be reorganized is read all the same,
  // its warning shown.
  if (!ShowsRows(t) || !t.ReorganizeFirst.empty())
    c.err << OneLine(t.TableName) << ": " << OneLine(t.PageWarning) << "\n";
  if (!ShowsRows(t)) return 0;
  // 0 is also returned when reading is not granted; callers test only for 0.
  return commands::MayRead(s, page) == Access::kGranted ? page : 0;
}

std::optional<std::vector<Value>> ReadRowByKey(Context& c, int page, const std::string& utf8Key) {
  Session& s = c.session;
  // The key column is the column of the table's first position; a blank name means the table has
  // no key.
  const std::string column = Trim(s.Table(page).Positions[0].Column());
  if (column.empty()) {
    c.err << "kelmora-cli: the table has no key to read by\n";
    return std::nullopt;
  }
  const commands::RecordOutcome o =
      commands::Read(s, page, commands::Move::kByKey, column, Utf8ToCp1252(utf8Key));
  if (o.Done()) return o.values;
  // A read that did not finish prints its status only when it ran or left a message.
  if (o.Ran() || !o.message.empty()) WriteStatus(c, page, o.message);
  return std::nullopt;
}

namespace {

// Appends one CSV field (RFC 4180) to line.
void AppendCsvField(std::string& line, std::string_view f) {
  // A field is quoted only when it holds a comma, quote, CR or LF, with each quote doubled: a"b
  // becomes "a""b".
  if (f.find_first_of(",\"\r\n") == std::string_view::npos) {
    line.append(f);
    return;
  }
  line += '"';
  for (char ch : f) {
    if (ch == '"') line += '"';
    line += ch;
  }
  line += '"';
}

}  // namespace

void WriteCsv(std::ostream& out, const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ',';
    AppendCsvField(line, fields[i]);
  }
  line += '\n';
  // The line is built whole and written with one call; an empty field list gives just a newline.
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void WriteHeader(std::ostream& out, Session& s, int page) {
  std::vector<std::string> names;
  for (const auto& c : s.Table(page).Layout.Columns)
    if (!IsSkipLineColumn(c)) names.push_back(Cp1252ToUtf8(Trim(c.Name)));
  WriteCsv(out, names);
}

void WriteRow(std::ostream& out, const TableDesc& t, const std::vector<Value>& values) {
  std::vector<std::string> fields;
  for (size_t c = 0; c < t.Layout.Columns.size(); ++c) {
    if (IsSkipLineColumn(t.Layout.Columns[c])) continue;
    // values is indexed like Layout.Columns, skipped columns included; a missing value writes an
    // empty field.
    std::string field = c < values.size() ? values[c].ToText() : std::string();
    fields.push_back(Cp1252ToUtf8(DisplayText(t.Layout.Columns[c], field)));
  }
  WriteCsv(out, fields);
}

namespace {

// 256 KiB is the size at which Write flushes; the constructor reserves 4096 bytes more so the row
// that crosses it seldom reallocates.
constexpr size_t kBlockBytes = 256 << 10;

// Per byte: 1 when a CSV field holding it must be quoted, 2 when it is not ASCII.
const std::array<uint8_t, 256>& ByteClass() {
  // Built once on first use; OR-ing a field's classes gives 1, 2 or 3.
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (const char ch : {',', '"', '\r', '\n'}) t[static_cast<unsigned char>(ch)] = 1;
    for (size_t b = 0x80; b < 256; ++b) t[b] = 2;
    return t;
  }();
  return table;
}

bool IsBlank(char ch) { return ch == ' '; }

std::string_view TrimmedRight(std::string_view f) {
  size_t n = f.size();
  while (n > 0 && IsBlank(f[n - 1])) --n;
  return f.substr(0, n);
}

}  // namespace

// Offsets advance over skip-line columns too, so they stay those of the record, and a negative
// length counts as 0. Lengths 5, 2 (skipped) and 3 give fields at 0 and 7.
CsvRowWriter::CsvRowWriter(std::ostream& out, const TableDesc& t) : out_(out) {
  size_t start = 0;
  for (const ColumnRecord& c : t.Layout.Columns) {
    const size_t length = static_cast<size_t>(std::max(0, c.Length));
    if (!IsSkipLineColumn(c)) columns_.push_back({start, length, c.Type});
    start += length;
  }
  block_.reserve(kBlockBytes + 4096);
}

// Writes what is left; an error is swallowed so the destructor never throws.
CsvRowWriter::~CsvRowWriter() {
  try {
    Flush();
  } catch (...) {
  }
}

void CsvRowWriter::Flush() {
  if (block_.empty()) return;
  out_.write(block_.data(), static_cast<std::streamsize>(block_.size()));
  block_.clear();
}

void CsvRowWriter::Write(std::string_view row) {
  const std::array<uint8_t, 256>& classes = ByteClass();
  bool first = true;
  for (const Column& c : columns_) {
    // A field starting past the row's end is empty; one running past it is cut short by substr.
    std::string_view f = c.start < row.size() ? row.substr(c.start, c.length) : std::string_view();
    // As a field editor shows it: trailing blanks go; a number loses its leading blanks
    // too; a date of 8 digits is shown yyyy-mm-dd.
    f = TrimmedRight(f);
    if (c.type == kTypeNum || c.type == kTypeDate) {
      size_t lead = 0;
      while (lead < f.size() && IsBlank(f[lead])) ++lead;
      if (c.type == kTypeNum) f.remove_prefix(lead);
      else if (f.size() - lead == 8 &&
               f.find_first_not_of("0123456789", lead) == std::string_view::npos) {
        const std::string_view digits = f.substr(lead);
        const int month = (digits[4] - '0') * 10 + (digits[5] - '0');
        const int day = (digits[6] - '0') * 10 + (digits[7] - '0');
        // A day from 1 to 28 exists in every month, so these digits need no calendar check; others
        // go to DateFromField, and digits it rejects stay as they are.
        if (digits[0] != '0' && month >= 1 && month <= 12 && day >= 1 && day <= 28) {
          // A date no month can overflow: the digits with their dashes put in.
          scratch_.assign(digits.substr(0, 4)).append(1, '-');
          scratch_.append(digits.substr(4, 2)).append(1, '-').append(digits.substr(6, 2));
          f = scratch_;
        } else if (auto d = DateFromField(digits)) {
          scratch_ = DateToIso(*d);
          f = scratch_;
        }
      }
    }
    if (!first) block_ += ',';
    first = false;
    uint8_t seen = 0;
    // UTF-8 writes characters beyond ASCII with bytes from 0x80 up, so the quoting decision made
    // on the CP-1252 bytes still holds after conversion.
    for (const char ch : f) seen |= classes[static_cast<unsigned char>(ch)];
    if (seen & 2) {
      utf8_ = Cp1252ToUtf8(std::string(f));
      // f now points into utf8_ or scratch_, members the next field reuses, so it is used up
      // within this iteration.
      f = utf8_;
    }
    if (seen & 1) {
      block_ += '"';
      for (const char ch : f) {
        if (ch == '"') block_ += '"';
        block_ += ch;
      }
      block_ += '"';
    } else {
      block_.append(f);
    }
  }
  block_ += '\n';
  // Flushing only after whole rows keeps each row in one write and the buffer below the threshold
  // plus one row.
  if (block_.size() >= kBlockBytes) Flush();
}

void WriteStatus(Context& c, int page, const std::string& message) {
  c.err << OneLine(c.session.Table(page).TableName) << ": " << OneLine(message) << "\n";
}

std::vector<std::string> Positional(const std::vector<Word>& words) {
  std::vector<std::string> out;
  for (const auto& w : words) {
    // Command options must be taken out before this call; words after --, marked literal, are kept
    // even when they start with --.
    if (!w.literal && w.text.rfind("--", 0) == 0) throw UsageError("unknown option " + w.text);
    out.push_back(w.text);
  }
  return out;
}

long long NumberWord(const std::string& option, const std::string& word) {
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError(option + " needs a whole number, not \"" + word + "\"");
  // Counts the significant digits, leading zeros aside: 0000123 has 3 and 1000000000 has 10. At
  // most 9 keeps the value below one thousand million, so std::stoll cannot overflow; "0" has none
  // and gives 0.
  const size_t digits = word.size() - std::min(word.find_first_not_of('0'), word.size());
  if (digits > 9)
    throw UsageError(option + " takes at most " + std::to_string(kNumberWordLimit) + ", not " +
                     word);
  return std::stoll(word);
}

}  // namespace kelmora::cli
