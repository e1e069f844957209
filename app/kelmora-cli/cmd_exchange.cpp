// The spreadsheet import and the exchange of a Text field with a document.
#include <optional>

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

// The words of import, word-export and word-import, split into positional words and the two
// options.
struct ExchangeWords {
  std::vector<std::string> positional;
  bool replace = false;
  std::optional<std::string> macro;
};

// An option counts only when it is allowed for the command and the word is not literal; any other
// non-literal word starting with "--" is unknown. For example, {"T","--replace"} gives positional
// {T} with replace set for import, but is a usage error for word-import.
ExchangeWords ParseWords(const std::vector<Word>& words, bool replaceAllowed, bool macroAllowed) {
  ExchangeWords e;
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (!w.literal && replaceAllowed && w.text == "--replace") {
      e.replace = true;
    } else if (!w.literal && macroAllowed && w.text == "--macro") {
      if (i + 1 >= words.size()) throw UsageError("--macro needs a NAME");
      // The next word is taken as the macro name whatever it is, even "--" or a literal word.
      e.macro = words[++i].text;
    } else if (!w.literal && w.text.rfind("--", 0) == 0) {
      throw UsageError("unknown option " + w.text);
    } else {
      e.positional.push_back(w.text);
    }
  }
  return e;
}

// The Text column named (UTF-8); throws UsageError when the table has none of that name.
size_t TextColumn(const TableDesc& t, const std::string& utf8Name) {
  // Names are trimmed and compared with EqualText; the first column that matches decides, and a
  // match that is not a Text column throws instead of searching further.
  const std::string wanted = Trim(Utf8ToCp1252(utf8Name));
  for (size_t i = 0; i < t.Layout.Columns.size(); ++i) {
    const ColumnRecord& col = t.Layout.Columns[i];
    if (EqualText(Trim(col.Name), wanted)) {
      if (col.TextMark != kTextMark) throw UsageError(utf8Name + " is not a Text column");
      return i;
    }
  }
  throw UsageError(utf8Name + " names no column of the table");
}

}  // namespace

// The validators use the same parse as the commands, so each command can index positional without
// checking its size.
void ValidateImport(const std::vector<Word>& words) {
  const ExchangeWords e = ParseWords(words, true, false);
  if (e.positional.empty() || e.positional.size() > 2)
    throw UsageError("import TABLE [FILE] [--replace]");
}

void ValidateWordExport(const std::vector<Word>& words) {
  if (ParseWords(words, false, true).positional.size() != 3)
    throw UsageError("word-export TABLE KEY COLUMN [--macro NAME]");
}

void ValidateWordImport(const std::vector<Word>& words) {
  if (ParseWords(words, false, false).positional.size() != 4)
    throw UsageError("word-import TABLE KEY COLUMN FILE");
}

int CmdImport(Context& c) {
  Session& s = c.session;
  const ExchangeWords e = ParseWords(c.words, true, false);
  const int page = PageNamed(c, e.positional[0]);
  if (page == 0) return kExitStopped;
  commands::ImportChoice choice;
  // Without FILE, an empty path is passed on; a given path is made absolute through the session's
  // file system.
  choice.file = e.positional.size() > 1 ? s.fs().AbsolutePath(e.positional[1]) : std::string();
  choice.replace = e.replace;
  // Any outcome other than kDone stops the call with exit 1.
  return commands::ImportWorkbook(s, page, choice) == commands::Outcome::kDone ? kExitOk
                                                                               : kExitStopped;
}

int CmdWordExport(Context& c) {
  Session& s = c.session;
  const ExchangeWords e = ParseWords(c.words, false, true);
  return Guarded(c, e.positional[0], [&] {
    const int page = PageForReading(c, e.positional[0]);
    if (page == 0) return kExitStopped;
    const size_t column = TextColumn(s.Table(page), e.positional[2]);
    // The row is found by its key; if it is not there, the command stops.
    const std::optional<std::vector<Value>> row = ReadRowByKey(c, page, e.positional[1]);
    if (!row) return kExitStopped;
    const TableDesc& t = s.Table(page);
    // The field is exported as it would be displayed.
    const std::string text = DisplayText(t.Layout.Columns[column], (*row)[column].ToText());
    // Stays empty without --macro, and the document is then exported without a macro row.
    std::string macroRow;
    if (e.macro) {
      const auto found = commands::FindMacro(s, t.TableName, commands::MacroKind::kDocument,
                                             Utf8ToCp1252(*e.macro));
      if (!found) {
        c.err << "kelmora-cli: no Word macro " << *e.macro << " of table " << e.positional[0]
              << "\n";
        return kExitStopped;
      }
      macroRow = *found;
    }
    const std::optional<std::string> path = commands::ExportDocument(s, page, text, macroRow);
    if (!path) return kExitStopped;
    // The path of the written document goes to out, the data stream.
    c.out << *path << "\n";
    return kExitOk;
  });
}

int CmdWordImport(Context& c) {
  Session& s = c.session;
  const ExchangeWords e = ParseWords(c.words, false, false);
  return Guarded(c, e.positional[0], [&] {
    const int page = PageNamed(c, e.positional[0]);
    if (page == 0) return kExitStopped;
    // Both reading and writing must be granted before the document is read.
    if (commands::MayRead(s, page) != Access::kGranted ||
        commands::MayWrite(s, page) != Access::kGranted)
      return kExitStopped;
    const size_t column = TextColumn(s.Table(page), e.positional[2]);
    const std::optional<std::vector<Value>> row = ReadRowByKey(c, page, e.positional[1]);
    if (!row) return kExitStopped;
    const TableDesc& t = s.Table(page);
    const std::optional<std::string> text =
        commands::ImportDocument(s, page, s.fs().AbsolutePath(e.positional[3]), column);
    if (!text) return kExitStopped;
    // The page's editors: the new text in the field, the others as shown; Update stores them.
    std::vector<std::string> texts = commands::EditorTexts(t, *row);
    texts[column] = *text;
    const ColumnRecord& col = t.Layout.Columns[column];
    // A text that is too long only produces a warning; the update still runs.
    if (CutsValue(col, *text))
      c.err << "kelmora-cli: warning: " << Cp1252ToUtf8(Trim(col.Name)) << " cut to " << col.Length
            << " characters\n";
    const commands::RecordOutcome r = commands::Update(s, page, texts);
    // The status is written when the update ran or left a message.
    if (r.Ran() || !r.message.empty()) WriteStatus(c, page, r.message);
    return r.Done() ? kExitOk : kExitStopped;
  });
}

}  // namespace kelmora::cli
