#pragma once
// What every command of the command line gets, and the commands themselves.
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/scripted_dialogs.h"
#include "common/value.h"

namespace kelmora {
class Session;
struct TableDesc;
}  // namespace kelmora

namespace kelmora::cli {

// Wrong usage of the command line: exit 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A word of the command after the global options; literal words stood after "--" and
// are never options.
struct Word {
  std::string text;
  bool literal = false;
};

struct Context {
  Session& session;
  ScriptedDialogs& dialogs;
  std::vector<Word> words;     // the command's own words (UTF-8)
  std::ostream& out;           // data
  std::ostream& err;           // messages
  std::istream* in = nullptr;  // standard input, for a definition text
};

// The tables whose files are in the folder but which have no page (they could not be
// opened: another user held a file, or a file is damaged).
std::vector<std::string> TablesWithoutPage(Session& s);
// The line that says a table named (UTF-8) has no page: "no table X", or that X could not
// be opened when its files are there.
std::string NoTableMessage(Session& s, const std::string& utf8Name);
// Runs work; a file error it raises is reported once for the table named (UTF-8) whose
// files were being changed, and the command stops.
int Guarded(Context& c, const std::string& utf8Table, const std::function<int()>& work);
// The page of the table named (UTF-8, letter case ignored); 0 when none.
int FindPage(Session& s, const std::string& utf8Name);
// The same, saying on standard error when there is no such table.
int PageNamed(Context& c, const std::string& utf8Name);
// The page of the table named (UTF-8) for reading its rows; 0 when the command must stop:
// no such table (said on standard error), a page that shows only its warning, or the
// reading password refused.
int PageForReading(Context& c, const std::string& utf8Name);
// Reads the row of page whose key is typed as utf8Key, as the page's read by key; its
// values when exactly that key was found (otherwise the read's message is written).
std::optional<std::vector<Value>> ReadRowByKey(Context& c, int page, const std::string& utf8Key);
// One CSV line (RFC 4180) of UTF-8 fields.
void WriteCsv(std::ostream& out, const std::vector<std::string>& fields);
// The header line of a table's rows and a row of values, as a page shows them.
void WriteHeader(std::ostream& out, Session& s, int page);
void WriteRow(std::ostream& out, const TableDesc& t, const std::vector<Value>& values);
// The same for rows' plain bytes, by the million: the columns are looked at once, lines
// are gathered and written in large blocks (the rest when Flush is called or the writer
// goes).
class CsvRowWriter {
 public:
  CsvRowWriter(std::ostream& out, const TableDesc& t);
  ~CsvRowWriter();
  CsvRowWriter(const CsvRowWriter&) = delete;
  CsvRowWriter& operator=(const CsvRowWriter&) = delete;
  void Write(std::string_view row);
  void Flush();

 private:
  struct Column {
    size_t start = 0, length = 0;
    uint8_t type = 0;
  };
  std::ostream& out_;
  std::vector<Column> columns_;  // the shown ones
  std::string block_, scratch_, utf8_;
};
// A row operation's message on standard error: "table: message".
void WriteStatus(Context& c, int page, const std::string& message);
// The command's words, none of which may be an option; throws UsageError.
std::vector<std::string> Positional(const std::vector<Word>& words);
// The numeric value of an option's word, 0 to kNumberWordLimit; throws UsageError.
inline constexpr long long kNumberWordLimit = 999999999;
long long NumberWord(const std::string& option, const std::string& word);

// Shows the catalogue row of the table named (UTF-8) on the catalogue page, as the
// window's catalogue page shows it; its values when exactly that row was found (otherwise
// the read's message is written).
std::optional<std::vector<Value>> ShowCatalogRow(Context& c, const std::string& name);

// Each returns the exit status (0 done, 1 stopped). They throw UsageError for wrong
// words; Check the words before changing anything.
int CmdInit(Context& c);
void ValidateInit(const std::vector<Word>& words);
int CmdTables(Context& c);
void ValidateTables(const std::vector<Word>& words);
int CmdColumns(Context& c);
void ValidateColumns(const std::vector<Word>& words);
int CmdRead(Context& c);
void ValidateRead(const std::vector<Word>& words);
int CmdInsert(Context& c);
void ValidateInsert(const std::vector<Word>& words);
int CmdUpdate(Context& c);
void ValidateUpdate(const std::vector<Word>& words);
int CmdDelete(Context& c);
void ValidateDelete(const std::vector<Word>& words);
int CmdDeleted(Context& c);
void ValidateDeleted(const std::vector<Word>& words);
int CmdRestore(Context& c);
void ValidateRestore(const std::vector<Word>& words);
int CmdCheck(Context& c);
void ValidateCheck(const std::vector<Word>& words);
int CmdPasswords(Context& c);
void ValidatePasswords(const std::vector<Word>& words);
int CmdDefine(Context& c);
void ValidateDefine(const std::vector<Word>& words);
int CmdRedefine(Context& c);
void ValidateRedefine(const std::vector<Word>& words);
int CmdUndefine(Context& c);
void ValidateUndefine(const std::vector<Word>& words);
int CmdExport(Context& c);
void ValidateExport(const std::vector<Word>& words);
int CmdCreate(Context& c);
void ValidateCreate(const std::vector<Word>& words);
int CmdDrop(Context& c);
void ValidateDrop(const std::vector<Word>& words);
int CmdRename(Context& c);
void ValidateRename(const std::vector<Word>& words);
int CmdCopy(Context& c);
void ValidateCopy(const std::vector<Word>& words);
int CmdCopyTo(Context& c);
void ValidateCopyTo(const std::vector<Word>& words);
int CmdCopyAll(Context& c);
void ValidateCopyAll(const std::vector<Word>& words);
int CmdCryptoKey(Context& c);
void ValidateCryptoKey(const std::vector<Word>& words);
int CmdRepair(Context& c);
void ValidateRepair(const std::vector<Word>& words);
int CmdSorted(Context& c);
void ValidateSorted(const std::vector<Word>& words);
int CmdJoin(Context& c);
void ValidateJoin(const std::vector<Word>& words);
int CmdImport(Context& c);
void ValidateImport(const std::vector<Word>& words);
int CmdWordExport(Context& c);
void ValidateWordExport(const std::vector<Word>& words);
int CmdWordImport(Context& c);
void ValidateWordImport(const std::vector<Word>& words);

}  // namespace kelmora::cli
