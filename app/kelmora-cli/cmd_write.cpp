// The commands that change rows: as the page's Clear, typing, Insert, Update, Delete
// and the restore list would.
#include <algorithm>
#include <cstdio>
#include <istream>
#include <optional>
#include <random>
#include <sstream>

#include "cli.h"
#include "commands.h"
#include "commands/exchange_commands.h"
#include "commands/record_commands.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "storage/field_transfer.h"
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

// Shows what a record command did: each wrong field named, then the page's message; the
// exit status.
int Outcome(Context& c, int page, const std::vector<std::string>& texts,
            const commands::RecordOutcome& o) {
  const TableDesc& t = c.session.Table(page);
  for (size_t i : o.wrongFields)
    c.err << "kelmora-cli: wrong value for " << Cp1252ToUtf8(Trim(t.Layout.Columns[i].Name)) << ": "
          << OneLine(i < texts.size() ? texts[i] : std::string()) << "\n";
  if (o.Ran() || !o.message.empty()) WriteStatus(c, page, o.message);
  return o.Done() ? kExitOk : kExitStopped;
}

// The editor texts of the row whose key is typed as key, when exactly that key was found.
std::optional<std::vector<std::string>> ReadKey(Context& c, int page, const std::string& key) {
  const auto values = ReadRowByKey(c, page, key);
  if (!values) return std::nullopt;
  return commands::EditorTexts(c.session.Table(page), *values);
}

void NeedAtLeast(const std::vector<Word>& words, size_t n, const char* usage) {
  if (Positional(words).size() < n) throw UsageError(usage);
}

// "insert TABLE --from FILE|-": the table and the file (or "-"), when the words are those;
// nullopt when they hold no --from.
struct InsertFrom {
  std::string table, file;
};
std::optional<InsertFrom> FromFile(const std::vector<Word>& words) {
  std::vector<std::string> positional;
  std::optional<std::string> file;
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (!w.literal && w.text == "--from") {
      if (i + 1 >= words.size() || file) throw UsageError("insert TABLE --from FILE|-");
      file = words[++i].text;
    } else if (!w.literal && w.text.rfind("--", 0) == 0) {
      throw UsageError("unknown option " + w.text);
    } else {
      positional.push_back(w.text);
    }
  }
  if (!file) return std::nullopt;
  if (positional.size() != 1) throw UsageError("insert TABLE --from FILE|-");
  return InsertFrom{positional[0], *file};
}

// Standard input copied into a work file of the temporary folder, removed with it.
class InputCopy {
 public:
  InputCopy(platform::FileSystem& fs, std::istream& in) : fs_(fs) {
    std::mt19937_64 rng{std::random_device{}()};
    char name[64];
    std::snprintf(name, sizeof name, "kelmora-insert-%016llx.csv",
                  static_cast<unsigned long long>(rng()));
    path_ = fs.TempFolder() + name;
    auto file = fs.Open(path_, platform::OpenMode::kCreateNew);
    std::string piece(1 << 20, '\0');
    uint64_t at = 0;
    while (in) {
      in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
      const size_t n = static_cast<size_t>(in.gcount());
      if (n == 0) break;
      file->WriteAt(at, piece.data(), n);
      at += n;
    }
  }
  ~InputCopy() {
    try {
      fs_.RemoveFile(path_);
    } catch (...) {
      // A work file left in the temporary folder does no harm.
    }
  }
  InputCopy(const InputCopy&) = delete;
  InputCopy& operator=(const InputCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  platform::FileSystem& fs_;
  std::string path_;
};

int InsertFromFile(Context& c, const InsertFrom& from) {
  Session& s = c.session;
  const int page = PageNamed(c, from.table);
  if (page == 0) return kExitStopped;
  std::optional<InputCopy> input;
  std::string path;
  if (from.file == "-") {
    std::istringstream none;
    input.emplace(s.fs(), c.in ? *c.in : static_cast<std::istream&>(none));
    path = input->path();
  } else {
    path = s.fs().AbsolutePath(from.file);
  }
  return commands::InsertRowsFrom(s, page, path) == commands::Outcome::kDone ? kExitOk
                                                                             : kExitStopped;
}

}  // namespace

void ValidateInsert(const std::vector<Word>& w) {
  if (FromFile(w)) return;
  NeedAtLeast(w, 1, "insert TABLE COLUMN=VALUE ...");
}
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
  if (const std::optional<InsertFrom> from = FromFile(c.words)) return InsertFromFile(c, *from);
  const auto words = Positional(c.words);
  Session& s = c.session;
  const int page = PageNamed(c, words[0]);
  if (page == 0) return kExitStopped;
  std::vector<std::string> texts(s.Table(page).Layout.Columns.size());
  if (!Assign(c, page, words, 1, texts)) return kExitStopped;
  return Outcome(c, page, texts, commands::Insert(s, page, texts));
}

int CmdUpdate(Context& c) {
  const auto words = Positional(c.words);
  Session& s = c.session;
  const int page = PageNamed(c, words[0]);
  if (page == 0) return kExitStopped;
  auto texts = ReadKey(c, page, words[1]);
  if (!texts) return kExitStopped;
  if (!Assign(c, page, words, 2, *texts)) return kExitStopped;
  return Outcome(c, page, *texts, commands::Update(s, page, *texts));
}

int CmdDelete(Context& c) {
  const auto words = Positional(c.words);
  Session& s = c.session;
  const int page = PageNamed(c, words[0]);
  if (page == 0) return kExitStopped;
  auto texts = ReadKey(c, page, words[1]);
  if (!texts) return kExitStopped;
  return Outcome(c, page, {}, commands::Delete(s, page, texts->empty() ? "" : (*texts)[0]));
}

int CmdDeleted(Context& c) {
  const auto words = Positional(c.words);
  const int page = PageNamed(c, words[0]);
  if (page == 0) return kExitStopped;
  const auto rows = commands::ListDeleted(c.session, page, false);
  if (!rows) return kExitStopped;
  // Each row on one line: a row's own CR LF is left out.
  for (commands::DeletedEntry r : *rows) {
    if (r.text.size() >= 2 && r.text.compare(r.text.size() - 2, 2, "\r\n") == 0)
      r.line.erase(r.text.size() - 2, 2);
    c.out << Cp1252ToUtf8(r.line) << "\n";
  }
  return kExitOk;
}

int CmdRestore(Context& c) {
  const auto words = Positional(c.words);
  Session& s = c.session;
  const int page = PageNamed(c, words[0]);
  if (page == 0) return kExitStopped;
  const auto row = static_cast<int32_t>(NumberWord("ROW", words[1]));
  const commands::RestoredRow restored = commands::TakeDeleted(s, page, row);
  if (restored.stop != commands::Stop::kNone) return kExitStopped;
  if (!restored.found) {
    c.err << "kelmora-cli: row " << row << " is not a deleted row of the table\n";
    return kExitStopped;
  }
  // The values come to the page, the words type over them, and Insert stores them.
  std::vector<std::string> texts = commands::EditorTexts(s.Table(page), restored.values);
  if (restored.lost && words.size() == 2)
    c.err << "kelmora-cli: warning: the first two characters of row " << row
          << " were lost and stand as blanks (type them as COLUMN=VALUE)\n";
  if (!Assign(c, page, words, 2, texts)) return kExitStopped;
  return Outcome(c, page, texts, commands::Insert(s, page, texts));
}

}  // namespace kelmora::cli
