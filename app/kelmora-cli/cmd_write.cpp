// The commands that change rows: as the page's Clear, typing, Insert, Update, Delete
// and the restore list would.
#include <algorithm>
#include <optional>

#include "cli.h"
#include "commands.h"
#include "common/errors.h"
#include "common/text.h"
#include "protection/passwords.h"
#include "storage/field_transfer.h"
#include "storage/navigation.h"
#include "storage/report_error.h"
#include "storage/row_write.h"
#include "storage/session.h"

namespace kelmora::cli {
namespace {

// The column a COLUMN=VALUE word names: the longest part before an "=" that is a column
// name (letter case ignored), so that a formula column such as Total=b+d can be named.
// changed tells whether a character of the word had no Windows-1252 form.
bool SplitAssignment(const TableDesc& t, const std::string& word, size_t& column,
                     std::string& value, bool& changed) {
  const std::string w = Utf8ToCp1252(word);
  // Every character with no Windows-1252 form became one "?".
  const auto marks = [](const std::string& x) { return std::count(x.begin(), x.end(), '?'); };
  changed = marks(w) > marks(word);
  for (size_t eq = w.rfind('='); eq != std::string::npos && eq > 0; eq = w.rfind('=', eq - 1)) {
    for (size_t c = 0; c < t.Layout.Columns.size(); ++c) {
      if (EqualText(Trim(t.Layout.Columns[c].Name), w.substr(0, eq))) {
        column = c;
        value = w.substr(eq + 1);
        return true;
      }
    }
    if (eq == 0) break;
  }
  return false;
}

// Converts the editors' texts into row values as the page does; every wrong field is
// named before the command stops with "Correct errors!".
std::optional<std::vector<Value>> TransferAll(Context& c, int page, const std::vector<std::string>& texts) {
  Session& s = c.session;
  const TableDesc& t = s.Table(page);
  bool ok = true;
  std::vector<Value> values(t.Layout.Columns.size());
  for (size_t i = 0; i < t.Layout.Columns.size(); ++i) {
    auto v = TransferValue(t.Layout.Columns[i], texts[i]);
    if (v) {
      values[i] = *v;
    } else {
      ok = false;
      c.err << "kelmora-cli: wrong value for " << Cp1252ToUtf8(Trim(t.Layout.Columns[i].Name))
            << ": " << OneLine(texts[i]) << "\n";
    }
  }
  if (!ok) {
    WriteStatus(c, page, s.T(Msg::CorrectErrors));
    return std::nullopt;
  }
  return values;
}

// The texts the editors of the page hold for a row of values.
std::vector<std::string> EditorTexts(Session& s, int page, const std::vector<Value>& values) {
  const TableDesc& t = s.Table(page);
  std::vector<std::string> texts;
  for (size_t i = 0; i < t.Layout.Columns.size(); ++i)
    texts.push_back(i < values.size() ? DisplayText(t.Layout.Columns[i], values[i].ToText()) : "");
  return texts;
}

// Reports a row operation's outcome; the exit status.
int Outcome(Context& c, int page, const RowResult& r) {
  ReportRowResult(c.session, c.session.Table(page).TableName, r);
  WriteStatus(c, page, r.message);
  return r.status == RowStatus::kOk ? kExitOk : kExitStopped;
}

// Types the COLUMN=VALUE words from first on into the editors' texts. A line break of a
// Text value becomes CR LF, as the editors store it. With warn, each value that will be
// cut to its field or lost a character to "?" gets one warning line.
bool Assign(Context& c, int page, const std::vector<std::string>& words, size_t first,
            std::vector<std::string>& texts, bool warn = true) {
  const TableDesc& t = c.session.Table(page);
  for (size_t i = first; i < words.size(); ++i) {
    size_t column;
    std::string value;
    bool changed = false;
    if (!SplitAssignment(t, words[i], column, value, changed)) {
      c.err << "kelmora-cli: " << words[i] << " names no column of the table\n";
      return false;
    }
    const ColumnRecord& col = t.Layout.Columns[column];
    if (col.TextMark == kTextMark) value = LineBreaksAsCrLf(value);
    texts[column] = value;
    if (!warn) continue;
    std::vector<std::string> notes;
    if (CutsValue(col, value))
      notes.push_back("cut to " + std::to_string(col.Length) + " characters");
    if (changed) notes.push_back("had characters with no Windows-1252 form changed to \"?\"");
    if (notes.empty()) continue;
    c.err << "kelmora-cli: warning: " << Cp1252ToUtf8(Trim(col.Name)) << " " << notes[0];
    for (size_t n = 1; n < notes.size(); ++n) c.err << " and " << notes[n];
    c.err << "\n";
  }
  return true;
}

// The page of the table with its passwords checked: "R", then "W" when writing.
int PageFor(Context& c, const std::string& table, bool write, const std::string& catalogRow = "") {
  const int page = FindPage(c.session, table);
  if (page == 0) {
    c.err << NoTableMessage(c.session, table);
    return 0;
  }
  if (CheckPassword(c.session, 'R', page) != Access::kGranted) return 0;
  if (write && CheckPassword(c.session, 'W', page, catalogRow) != Access::kGranted) return 0;
  return page;
}

// Reads the row whose key is typed as key; its values when exactly that key was found.
std::optional<std::vector<Value>> ReadKey(Context& c, int page, const std::string& key) {
  Session& s = c.session;
  TableDesc& t = s.Table(page);
  const std::string column = Trim(t.Slots[0].ColumnName);
  for (const auto& col : t.Layout.Columns) {
    if (col.Role != kRoleKey) continue;
    auto v = TransferValue(col, Utf8ToCp1252(key));
    if (!v) {
      WriteStatus(c, page, s.T(Msg::CorrectErrors));
      return std::nullopt;
    }
    RowResult r = ReadByKey(s, t.TableName, column, KeyOfValue(col, *v));
    if (r.status == RowStatus::kOk) return std::move(r.values);
    Outcome(c, page, r);
    return std::nullopt;
  }
  c.err << "kelmora-cli: the table has no key to read by\n";
  return std::nullopt;
}


void NeedAtLeast(const std::vector<Word>& words, size_t n, const char* usage) {
  if (Positional(words).size() < n) throw UsageError(usage);
}

}  // namespace

void ValidateInsert(const std::vector<Word>& w) { NeedAtLeast(w, 1, "insert TABLE COLUMN=VALUE ..."); }
void ValidateUpdate(const std::vector<Word>& w) { NeedAtLeast(w, 2, "update TABLE KEY COLUMN=VALUE ..."); }
void ValidateDelete(const std::vector<Word>& w) {
  if (Positional(w).size() != 2) throw UsageError("delete TABLE KEY");
}
void ValidateDeleted(const std::vector<Word>& w) {
  if (Positional(w).size() != 1) throw UsageError("deleted TABLE");
}
void ValidateRestore(const std::vector<Word>& w) {
  auto p = Positional(w);
  if (p.size() < 2) throw UsageError("restore TABLE ROW [COLUMN=VALUE ...]");
  NumberWord("ROW", p[1]);
}

int CmdInsert(Context& c) {
  const auto words = Positional(c.words);
  return Guarded(c, words[0], [&] {
    Session& s = c.session;
    const int probe = FindPage(s, words[0]);
    std::vector<std::string> texts(probe ? s.Table(probe).Layout.Columns.size() : 0);
    std::string catalogRow;
    if (probe && probe == s.CatalogPage) {
      if (!Assign(c, probe, words, 1, texts, false)) return kExitStopped;
      catalogRow = Trim(texts.empty() ? "" : texts[0]);
    }
    const int page = PageFor(c, words[0], true, catalogRow);
    if (page == 0) return kExitStopped;
    texts.assign(s.Table(page).Layout.Columns.size(), "");
    if (!Assign(c, page, words, 1, texts)) return kExitStopped;
    auto values = TransferAll(c, page, texts);
    if (!values) return kExitStopped;
    return Outcome(c, page, InsertRow(s, s.Table(page).TableName, std::move(*values)));
  });
}

int CmdUpdate(Context& c) {
  const auto words = Positional(c.words);
  return Guarded(c, words[0], [&] {
    Session& s = c.session;
    const int page = PageFor(c, words[0], true, Utf8ToCp1252(words[1]));
    if (page == 0) return kExitStopped;
    auto shown = ReadKey(c, page, words[1]);
    if (!shown) return kExitStopped;
    std::vector<std::string> texts = EditorTexts(s, page, *shown);
    if (!Assign(c, page, words, 2, texts)) return kExitStopped;
    auto values = TransferAll(c, page, texts);
    if (!values) return kExitStopped;
    return Outcome(c, page, UpdateRow(s, s.Table(page).TableName, std::move(*values)));
  });
}

int CmdDelete(Context& c) {
  const auto words = Positional(c.words);
  return Guarded(c, words[0], [&] {
    Session& s = c.session;
    const int page = PageFor(c, words[0], true, Utf8ToCp1252(words[1]));
    if (page == 0 || !ReadKey(c, page, words[1])) return kExitStopped;
    TableDesc& t = s.Table(page);
    if (page == s.CatalogPage && EqualText(Trim(t.Slots[0].Value.ToText()), s.CatalogName)) {
      s.dialogs().Message(s.T(Msg::CatalogRowNotDeletable), s.ProgramTitle());
      return kExitStopped;
    }
    const std::string question = s.T(Msg::ConfirmDelete) + Trim(t.Slots[0].ColumnName) + "= " +
                                 Trim(t.Slots[0].Value.ToText()) + ")\n" + s.T(Msg::RestoreHint);
    if (s.dialogs().Question(question, s.ProgramTitle(), Buttons::YesNo, QuestionKind::Confirm) != Answer::Yes)
      return kExitStopped;
    return Outcome(c, page, DeleteRow(s, t.TableName));
  });
}

int CmdDeleted(Context& c) {
  const auto words = Positional(c.words);
  return Guarded(c, words[0], [&] {
    const int page = PageFor(c, words[0], false);
    if (page == 0) return kExitStopped;
    const std::vector<DeletedRow> rows = ListDeletedRows(c.session, c.session.Table(page));
    if (rows.empty()) c.session.dialogs().Message(c.session.T(Msg::NoDeletedRows), c.session.ProgramTitle());
    for (DeletedRow r : rows) {
      if (r.text.size() >= 2 && r.text.compare(r.text.size() - 2, 2, "\r\n") == 0) r.text.resize(r.text.size() - 2);
      c.out << Cp1252ToUtf8(DeletedRowLine(r)) << "\n";
    }
    return kExitOk;
  });
}

int CmdRestore(Context& c) {
  const auto words = Positional(c.words);
  return Guarded(c, words[0], [&] {
    Session& s = c.session;
    const int page = PageFor(c, words[0], true);
    if (page == 0) return kExitStopped;
    const auto row = static_cast<int32_t>(NumberWord("ROW", words[1]));
    bool lost = false;
    const auto restored = TakeDeletedRow(s, s.Table(page), row, &lost);
    if (!restored) {
      c.err << "kelmora-cli: row " << row << " is not a deleted row of the table\n";
      return kExitStopped;
    }
    // The values come to the page, the words type over them, and Insert stores them.
    std::vector<std::string> texts = EditorTexts(s, page, *restored);
    if (lost && words.size() == 2)
      c.err << "kelmora-cli: warning: the first two characters of row " << row
            << " were lost and stand as blanks (type them as COLUMN=VALUE)\n";
    if (!Assign(c, page, words, 2, texts)) return kExitStopped;
    auto values = TransferAll(c, page, texts);
    if (!values) return kExitStopped;
    return Outcome(c, page, InsertRow(s, s.Table(page).TableName, std::move(*values)));
  });
}

}  // namespace kelmora::cli
