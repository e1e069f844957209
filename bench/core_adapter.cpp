/*
 * Gives the benchmark a direct way into Kelmora's core. The CLI runs in-process on an empty input
 * stream. PrepareFolder, DefineTable and BuildBigKeyFiles create tables by writing the catalogue
 * row and then building key files. ExportWorkbook and CoreTable each open a QuietSession and run
 * the start-up and table discovery before they act. CoreTable keeps its session open across calls:
 * Lookup seeks by code, and Update and Delete rely on the position that seek leaves.
 * NoFlushFileSystem forwards every call to the POSIX file system but drops the file and folder
 * flushes.
 */
#include "core_adapter.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "cli.h"
#include "commands/record_commands.h"
#include "common/scripted_dialogs.h"
#include "common/text.h"
#include "definitions/parser.h"
#include "exchange/xlsx_export.h"
#include "maintenance/key_builder.h"
#include "platform/file_system.h"
#include "startup/discovery.h"
#include "startup/startup.h"
#include "storage/field_transfer.h"
#include "storage/rewrite.h"
#include "storage/row_write.h"
#include "storage/session.h"
#include "storage/table_cursor.h"
#include "storage/table_files.h"
#include "storage/table_locks.h"

namespace kelmora::bench {
namespace {

// The machine's file system with every flush left out (files and folders): what the row
// writes would cost if they did not wait for the disk. For measuring only.
class NoFlushFile : public platform::File {
 public:
  // Owns the file opened by the inner file system and passes every call on to it.
  explicit NoFlushFile(std::unique_ptr<platform::File> inner) : inner_(std::move(inner)) {}
  size_t ReadAt(uint64_t offset, void* buffer, size_t n) override {
    return inner_->ReadAt(offset, buffer, n);
  }
  void WriteAt(uint64_t offset, const void* buffer, size_t n) override {
    inner_->WriteAt(offset, buffer, n);
  }
  uint64_t Size() override { return inner_->Size(); }
  void Truncate(uint64_t size) override { inner_->Truncate(size); }
  // The only change from the wrapped file: the flush is dropped.
  void Sync() override {}
  const std::string& path() const override { return inner_->path(); }
  // Lets NoFlushFileSystem hand the inner file system the file it opened itself.
  platform::File& inner() { return *inner_; }

 private:
  std::unique_ptr<platform::File> inner_;
};

class NoFlushFileSystem : public platform::FileSystem {
 public:
  std::unique_ptr<platform::File> Open(const std::string& path, platform::OpenMode mode) override {
    // Every opened file is wrapped, so its Sync is dropped as well.
    return std::make_unique<NoFlushFile>(inner_->Open(path, mode));
  }
  bool FileExists(const std::string& path) override { return inner_->FileExists(path); }
  bool FolderExists(const std::string& path) override { return inner_->FolderExists(path); }
  platform::PathKind KindOf(const std::string& path) override { return inner_->KindOf(path); }
  bool IsLink(const std::string& path) override { return inner_->IsLink(path); }
  void CheckFolder(const std::string& path) override { inner_->CheckFolder(path); }
  std::vector<std::string> ListFiles(const std::string& folder) override {
    return inner_->ListFiles(folder);
  }
  std::optional<platform::FolderStamp> StampOf(const std::string& folder) override {
    return inner_->StampOf(folder);
  }
  void CreateFolder(const std::string& path) override { inner_->CreateFolder(path); }
  // Folder flushes are dropped like file flushes; every other call is passed on.
  void SyncFolder(const std::string&) override {}
  void RemoveFile(const std::string& path) override { inner_->RemoveFile(path); }
  void RenameFile(const std::string& from, const std::string& to) override {
    inner_->RenameFile(from, to);
  }
  void CopyFile(const std::string& from, const std::string& to) override {
    inner_->CopyFile(from, to);
  }
  void ReplaceHeld(platform::File& replacement, const std::string& target) override {
    // The held-file operations receive the unwrapped file, the object the inner file system
    // created.
    inner_->ReplaceHeld(Inner(replacement), target);
  }
  void RemoveHeld(platform::File& held) override { inner_->RemoveHeld(Inner(held)); }
  void RenameHeld(platform::File& held, const std::string& to) override {
    inner_->RenameHeld(Inner(held), to);
  }
  bool IsNetworkFolder(const std::string& path) override { return inner_->IsNetworkFolder(path); }
  std::string HomeFolder() override { return inner_->HomeFolder(); }
  std::string AbsolutePath(const std::string& path) override { return inner_->AbsolutePath(path); }
  std::string TempFolder() override { return inner_->TempFolder(); }
  void CloseAll() override { inner_->CloseAll(); }

 private:
  // A file that is not a NoFlushFile is passed on as it is.
  static platform::File& Inner(platform::File& f) {
    auto* n = dynamic_cast<NoFlushFile*>(&f);
    return n != nullptr ? n->inner() : f;
  }
  std::unique_ptr<platform::FileSystem> inner_ = platform::NewPosixFileSystem();
};

// A session on a folder with dialogs that answer nothing and show nothing.
struct QuietSession {
  ScriptedDialogs dialogs{ScriptedDialogs::WhenEmpty::Default};
  std::unique_ptr<platform::FileSystem> fs;
  // Declared after dialogs and fs because it is built from both; members are destroyed in reverse
  // order, so the session goes before the file system it uses.
  Session session;

  explicit QuietSession(const std::string& folder, bool flushes = true)
      : fs(flushes ? platform::NewPosixFileSystem() : std::make_unique<NoFlushFileSystem>()),
        session(*fs, dialogs) {
    // A relative folder becomes absolute and always ends in '/', so paths can be formed by
    // appending names.
    session.DataFolder = fs->AbsolutePath(folder);
    if (session.DataFolder.empty() || session.DataFolder.back() != '/') session.DataFolder += '/';
  }
};

ParseResult ParseBig(const std::string& definition = BigDefinition()) {
  ParseResult r = ParseDefinition({true, "", 100000}, kTableName, definition);
  // The row-length check applies only to Big's own definition; another one, such as BigFormula's,
  // has a longer row.
  if (r.Error() || (definition == BigDefinition() && r.RowLength != kRowLength))
    throw std::runtime_error("the definition of Big does not parse");
  return r;
}

}  // namespace

// The empty input stream means any read from standard input meets end of input at once.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::istringstream in;
  return cli::Run(args, in, out, err);
}

std::string BigDataPath(const std::string& folder, const std::string& table) {
  return (std::filesystem::path(folder) / DataFileName(table)).string();
}

void PrepareFolder(const std::string& folder) {
  std::filesystem::create_directories(folder);
  // Refuses a folder that already holds anything, so init always starts from nothing.
  if (!std::filesystem::is_empty(folder)) throw std::runtime_error(folder + " is not empty");
  std::ostringstream out, err;
  // The CLI's error output is put into the exception so the cause is visible.
  if (RunCli({folder, "init"}, out, err) != 0) throw std::runtime_error("init failed: " + err.str());
  DefineTable(folder, kTableName);
}

void DefineTable(const std::string& folder, const std::string& table,
                 const std::string& definition) {
  // The catalogue row of the table, then the catalogue's key file built anew, as defining
  // a table does.
  QuietSession q(folder);
  Session& s = q.session;
  // The catalogue row is the table name padded to 30 characters followed by the definition padded
  // to 2000.
  const std::string row = PadRight(table, 30) + PadRight(definition, 2000);
  FileHeader h;
  {
    // The inner scope closes both files before the key file is rebuilt from the catalogue's data.
    auto data = s.fs().Open(s.TablePath(DataFileName(s.CatalogName)), platform::OpenMode::kReadWrite);
    data->WriteString(data->Size(), row);
    auto key = s.fs().Open(s.TablePath(KeyFileName(s.CatalogName)), platform::OpenMode::kRead);
    // The key file's header supplies the catalogue's columns and row length for the build.
    h = ReadHeader(*key);
  }
  // The catalogue's key is built on its first column, the table name.
  const ColumnRecord& name = h.Columns.at(0);
  KeyBuildOptions o;
  o.keyNumber = kRoleKey;
  o.columnType = name.Type;
  o.columnLength = name.Length;
  o.rowLength = h.RowLength;
  o.entriesPerBlock = KeysPerBlock(h.Columns);
  if (BuildKeyFile(s, h, s.DataFolder, s.CatalogName, o) != Outcome::kDone)
    throw std::runtime_error("the catalogue's key file could not be built");
}

void BuildBigKeyFiles(const std::string& folder, const std::string& table,
                      const std::string& definition) {
  QuietSession q(folder);
  Session& s = q.session;
  // The header is built from the parsed definition rather than read from disk, so the key files
  // follow the definition given here.
  const ParseResult r = ParseBig(definition);
  FileHeader h;
  h.SetColumns(r.Columns);
  h.RowLength = static_cast<int32_t>(r.RowLength);
  h.KeyUnique = r.KeyUnique;
  h.SkipLineFlag = r.SkipLineFlag;
  TableLockSet locks(s, s.DataFolder, table, true);
  TableKeyBuild build;
  build.skipSeparator = true;
  // Anything other than kDone throws and names the table.
  if (BuildAllKeyFiles(s, locks, h, build) != Outcome::kDone)
    throw std::runtime_error("a key file of " + table + " could not be built");
}

uint64_t ExportWorkbook(const std::string& folder, const std::string& table,
                        const std::string& path, const std::vector<bool>& exported) {
  QuietSession q(folder);
  Session& s = q.session;
  // The start-up must reach the window stage and the tables must be discovered, or the table's
  // page cannot be found.
  if (RunStartUp(s, {folder}) != StartResult::kShowWindow || !DiscoverTables(s, s.DataFolder))
    throw std::runtime_error("start-up on " + folder + " failed");
  const int page = s.PageOf(table);
  // Page 0 means the table was not found.
  if (page == 0) throw std::runtime_error("no table " + table + " in " + folder);
  const WorkbookResult r = WriteWorkbook(s, s.Table(page), exported, 0, path);
  if (r.status != RowStatus::kEnd)
    throw std::runtime_error("the workbook export of " + table + " stopped");
  // The number of rows the workbook received.
  return static_cast<uint64_t>(r.rows);
}

struct CoreTable::State {
  State(const std::string& folder, const std::string& table, bool flushes)
      : q(folder, flushes), name(table) {}
  QuietSession q;
  std::string name;
  int page = 0;
  // One key entry length per column role 0 to 2, used by Insert to turn moved entries into bytes.
  int32_t entryLength[3] = {};
};

CoreTable::CoreTable(const std::string& folder, const std::string& table, bool flushes)
    : s_(std::make_unique<State>(folder, table, flushes)) {
  Session& s = s_->q.session;
  if (RunStartUp(s, {folder}) != StartResult::kShowWindow || !DiscoverTables(s, s.DataFolder))
    throw std::runtime_error("start-up on " + folder + " failed");
  s_->page = s.PageOf(table);
  if (s_->page == 0) throw std::runtime_error("no table " + table + " in " + folder);
  const TableDesc& t = s.Table(s_->page);
  // Only a table that opens without a page warning and with exactly two indexes is accepted.
  if (!t.PageWarning.empty() || t.Layout.IndexCount != 2)
    throw std::runtime_error(table + " opens with a warning");
  for (int k = 0; k < 3; ++k)
    for (const auto& c : t.Layout.Columns)
      if (c.Role == k) s_->entryLength[k] = KeyEntryLength(c.Length, c.Type, 1);
}

CoreTable::~CoreTable() = default;

bool CoreTable::Lookup(const std::string& code) {
  Session& s = s_->q.session;
  const TableDesc& t = s.Table(s_->page);
  const ColumnRecord& column = t.Layout.Columns[0];
  // A code its column cannot take is reported as not found rather than thrown.
  auto typed = TransferValue(column, code);
  if (!typed) return false;
  // Seeks by the key of the first column; a hit needs both kOk and a first value equal to the
  // searched text, so a nearest entry does not count.
  const RowResult r = TableCursor(s, s_->name, Trim(column.Name)).Seek(KeyOfValue(column, *typed));
  return r.status == RowStatus::kOk && !r.values.empty() && r.values[0].IsText() &&
         r.values[0].text() == typed->text();
}

bool CoreTable::LookupThenNextByDay(const std::string& code, std::string& next) {
  next.clear();
  if (!Lookup(code)) return false;
  Session& s = s_->q.session;
  const TableDesc& t = s.Table(s_->page);
  // Steps with a cursor on the third column, Day, after the seek; next gets that row's first
  // value, trimmed.
  const RowResult r = TableCursor(s, s_->name, Trim(t.Layout.Columns[2].Name)).Next();
  if (r.status == RowStatus::kOk && !r.values.empty() && r.values[0].IsText())
    next = Trim(r.values[0].text());
  // The end of the Day order also counts as success, and next is then left empty.
  return r.status == RowStatus::kOk || r.status == RowStatus::kEnd;
}

namespace {
std::vector<Value> TypedValues(const TableDesc& t, const BenchRow& row) {
  const std::string typed[4] = {row.code, row.amount, row.day, row.note};
  std::vector<Value> values(t.Layout.Columns.size());
  // The four fields fill the first four columns in order; any further column, such as BigFormula's
  // Tax, keeps a default Value.
  for (size_t c = 0; c < 4 && c < t.Layout.Columns.size(); ++c) {
    auto v = TransferValue(t.Layout.Columns[c], typed[c]);
    if (!v) throw std::runtime_error("a value of row " + row.code + " is wrong for its column");
    values[c] = *v;
  }
  return values;
}
}  // namespace

bool CoreTable::Update(const BenchRow& row) {
  if (!Lookup(row.code)) return false;
  Session& s = s_->q.session;
  // UpdateRow gets no code, so it acts on the row the seek in Lookup positioned on; a code that is
  // not found returns false without writing.
  return UpdateRow(s, s_->name, TypedValues(s.Table(s_->page), row)).status == RowStatus::kOk;
}

bool CoreTable::Delete(const std::string& code) {
  if (!Lookup(code)) return false;
  // DeleteRow likewise removes the row Lookup found.
  return DeleteRow(s_->q.session, s_->name).status == RowStatus::kOk;
}

CoreTable::Inserted CoreTable::Insert(const BenchRow& row) {
  Session& s = s_->q.session;
  TableDesc& t = s.Table(s_->page);
  std::vector<Value> values = TypedValues(t, row);
  const int64_t liveBefore = t.LiveRows;
  const RowResult r = InsertRow(s, s_->name, std::move(values));
  Inserted done;
  done.ok = r.status == RowStatus::kOk;
  if (!done.ok) return done;
  // The insert leaves every slot on the new entry; the entries after it moved on by one.
  for (int k = 0; k < 3; ++k) {
    // Positions hold 1-based ordinals. With 1000 live rows before the insert, a new entry at
    // ordinal 1 in index k moved 1000 entries; one at ordinal 1001 moved none.
    const int64_t moved = liveBefore - (t.Positions[k].Ordinal() - 1);
    // Moved entries times the entry length of that role give the bytes shifted in that key file.
    done.shiftedBytes[k] = moved > 0 ? static_cast<uint64_t>(moved) * s_->entryLength[k] : 0;
  }
  return done;
}

int64_t CoreTable::Screen(const std::string& column, int64_t first, int64_t n,
                          std::vector<std::string>& codes) {
  const commands::RowsOutcome o = commands::RowsAt(s_->q.session, s_->page, column, first, n);
  // Any status other than kOk ends the measurement with the command's message.
  if (!o.Ran() || o.status != RowStatus::kOk)
    throw std::runtime_error("a screen of rows failed: " + o.message);
  // The code is the first 20 bytes of the stored row, blank-trimmed on the right; codes are
  // appended to whatever the caller's vector already holds.
  for (const PositionedRow& r : o.rows) codes.push_back(TrimRight(r.bytes.substr(0, kCodeLength)));
  // The count RowsAt reports, which TimedScreens records as the table's number of rows.
  return o.count;
}

}  // namespace kelmora::bench
