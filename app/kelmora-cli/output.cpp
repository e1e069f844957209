#include <algorithm>
#include <ostream>

#include "cli.h"
#include "commands.h"
#include "common/errors.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "protection/passwords.h"
#include "storage/field_transfer.h"
#include "storage/session.h"
#include "storage/table_files.h"

namespace kelmora::cli {

std::vector<std::string> TablesWithoutPage(Session& s) {
  std::vector<std::string> files, out;
  try {
    for (const std::string& f : s.fs().ListFiles(s.DataFolder)) files.push_back(Utf8ToCp1252(f));
  } catch (const RuntimeError&) {
    return out;
  }
  for (const std::string& name : TableNamesOf(files))
    if (s.PageOf(name) == 0) out.push_back(name);
  return out;
}

std::string NoTableMessage(Session& s, const std::string& utf8Name) {
  const std::string wanted = Trim(Utf8ToCp1252(utf8Name));
  for (const std::string& name : TablesWithoutPage(s))
    if (EqualText(name, wanted))
      return "kelmora-cli: table " + Cp1252ToUtf8(name) + " could not be opened (the reason is above)\n";
  return "kelmora-cli: no table " + utf8Name + "\n";
}

int FindPage(Session& s, const std::string& utf8Name) { return s.PageOf(Trim(Utf8ToCp1252(utf8Name))); }

int PageForReading(Context& c, const std::string& utf8Name) {
  Session& s = c.session;
  const int page = FindPage(s, utf8Name);
  if (page == 0) {
    c.err << NoTableMessage(s, utf8Name);
    return 0;
  }
  const TableDesc& t = s.Table(page);
  // A page with a warning other than a catalogue one shows only the warning, as in the
  // window: it has nothing to read with.
  if (!t.PageWarning.empty() && t.State != FileState::kCatalogWarning) {
    c.err << OneLine(t.TableName) << ": " << OneLine(t.PageWarning) << "\n";
    return 0;
  }
  return CheckPassword(s, 'R', page) == 0 ? page : 0;
}

int ReadingSlot(const TableDesc& t, const std::string& column) {
  const std::string wanted = Trim(column);
  for (int k = 0; k <= t.Layout.IndexCount && k < kSlotCount; ++k)
    if (!Trim(t.Slots[k].ColumnName).empty() && EqualText(Trim(t.Slots[k].ColumnName), wanted))
      return k;
  return -1;
}

namespace {

// Appends one CSV field (RFC 4180) to line.
void AppendCsvField(std::string& line, std::string_view f) {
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

// Appends Windows-1252 text as UTF-8; plain ASCII goes through unchanged.
void AppendUtf8(std::string& line, std::string_view cp1252) {
  for (char ch : cp1252)
    if (static_cast<unsigned char>(ch) >= 0x80) {
      line += Cp1252ToUtf8(std::string(cp1252));
      return;
    }
  line.append(cp1252);
}

}  // namespace

void WriteCsv(std::ostream& out, const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ',';
    AppendCsvField(line, fields[i]);
  }
  line += '\n';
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
    std::string field = c < values.size() ? values[c].ToText() : std::string();
    fields.push_back(Cp1252ToUtf8(DisplayText(t.Layout.Columns[c], field)));
  }
  WriteCsv(out, fields);
}

void WriteRowBytes(std::ostream& out, const TableDesc& t, std::string_view row) {
  // Rows come by the million from whole-table reads: one line is built and written at once.
  std::string line, utf8;
  line.reserve(row.size() + 16);
  size_t pos = 0;
  bool first = true;
  for (const ColumnRecord& column : t.Layout.Columns) {
    const std::string_view field = pos < row.size() ? row.substr(pos, static_cast<size_t>(column.Length)) : std::string_view();
    pos += static_cast<size_t>(column.Length);
    if (IsSkipLineColumn(column)) continue;
    if (!first) line += ',';
    first = false;
    utf8.clear();
    AppendUtf8(utf8, DisplayText(column, field));
    AppendCsvField(line, utf8);
  }
  line += '\n';
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void WriteStatus(Context& c, int page, const std::string& message) {
  c.err << OneLine(c.session.Table(page).TableName) << ": " << OneLine(message) << "\n";
}

std::vector<std::string> Positional(const std::vector<Word>& words) {
  std::vector<std::string> out;
  for (const auto& w : words) {
    if (!w.literal && w.text.rfind("--", 0) == 0) throw UsageError("unknown option " + w.text);
    out.push_back(w.text);
  }
  return out;
}

long long NumberWord(const std::string& option, const std::string& word) {
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError(option + " needs a whole number, not \"" + word + "\"");
  const size_t digits = word.size() - std::min(word.find_first_not_of('0'), word.size());
  if (digits > 9)
    throw UsageError(option + " takes at most " + std::to_string(kNumberWordLimit) + ", not " +
                     word);
  return std::stoll(word);
}

}  // namespace kelmora::cli
