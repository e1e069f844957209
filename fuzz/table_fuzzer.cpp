// libFuzzer target: a table opened from arbitrary key, index and data file bytes, then
// read and written. Whatever the bytes, the core reports damage or works: no crash, no
// hang, no unbounded memory or file growth.
//
// Input: Integer n, n bytes of F_Key.txt, Integer m, m bytes of F_Index01.txt (no index
// file when m is 0), the rest F_Data.txt. Lengths beyond the input take what is left.
// The folder holds a sound catalogue (made once by the start-up, as kelmora-cli init
// makes it) in which F has a String key, a Num index and a plain column.
//
// With KELMORA_FUZZ_SEED=DIR set, the target writes the input of a sound F (three rows,
// one deleted) into DIR and ends: the seed of the corpus.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/open_table.h"
#include "cli.h"
#include "common/errors.h"
#include "common/scripted_dialogs.h"
#include "common/text.h"
#include "common/value.h"
#include "definitions/parser.h"
#include "fuzz_support.h"
#include "maintenance/key_builder.h"
#include "platform/file_system.h"
#include "startup/discovery.h"
#include "startup/startup.h"
#include "storage/table_cursor.h"
#include "storage/rewrite.h"
#include "storage/row_write.h"
#include "storage/session.h"
#include "storage/table_files.h"
#include "storage/table_iterator.h"
#include "storage/table_locks.h"

namespace {

using namespace kelmora;

constexpr char kDefinition[] =
    "Name As String*10 UseAs Key Unique\r\nAge As Num*3 UseAs Index\r\nNote As String*5";
constexpr int kMaxSteps = 64;  // reads and iterator rows per input

std::string& Folder() {
  static std::string folder;
  return folder;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz set-up failed: %s\n", what.c_str());
  std::abort();
}

// The catalogue row of F and F's files, empty, as defining the table makes them.
void DefineTable(Session& s) {
  {
    auto data =
        s.fs().Open(s.TablePath(DataFileName(s.CatalogName)), platform::OpenMode::kReadWrite);
    data->WriteString(data->Size(), PadRight("F", 30) + PadRight(kDefinition, 2000));
  }
  FileHeader catalog;
  {
    auto key = s.fs().Open(s.TablePath(KeyFileName(s.CatalogName)), platform::OpenMode::kRead);
    catalog = ReadHeader(*key);
  }
  KeyBuildOptions o;
  o.columnLength = 30;
  o.rowLength = catalog.RowLength;
  o.entriesPerBlock = KeysPerBlock(catalog.Columns);
  if (BuildKeyFile(s, catalog, s.DataFolder, s.CatalogName, o) != Outcome::kDone) Fail("catalogue key");
  ParseResult r = ParseDefinition({true, "", 100000}, "F", kDefinition);
  if (r.Error()) Fail("definition");
  s.fs().Open(s.TablePath(DataFileName("F")), platform::OpenMode::kCreateReadWrite);
  FileHeader h;
  h.SetColumns(r.Columns);
  h.RowLength = static_cast<int32_t>(r.RowLength);
  h.KeyUnique = r.KeyUnique;
  h.SkipLineFlag = r.SkipLineFlag;
  TableDesc t;
  t.TableName = "F";
  t.Layout = LayoutFromHeader(h);
  s.OpenTables.push_back(t);
  {
    TableLockSet locks(s, s.DataFolder, "F", true);
    TableKeyBuild build;
    build.skipSeparator = true;
    build.opened = &s.Table(s.OpenTableCount()).Layout;
    if (BuildAllKeyFiles(s, locks, h, build) != Outcome::kDone) Fail("key files");
  }
  s.OpenTables.pop_back();
}

std::string Slurp(const std::string& name) {
  std::ifstream in(Folder() + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Three rows, the last deleted, packed as an input.
void WriteSeed(const char* path) {
  auto fs = platform::NewPosixFileSystem();
  ScriptedDialogs dialogs(ScriptedDialogs::WhenEmpty::Default);
  Session s(*fs, dialogs);
  if (RunStartUp(s, {Folder()}) != StartResult::kShowWindow || !DiscoverTables(s, s.DataFolder) ||
      s.PageOf("F") == 0)
    Fail("seed table");
  for (const char* name : {"Carl", "Anna", "Bob"})
    if (InsertRow(s, "F", {Value(name), Value("30"), Value("x")}).status != RowStatus::kOk)
      Fail("seed insert");
  if (TableCursor(s, "F", "Name").Seek(Value("Bob       ")).status != RowStatus::kOk ||
      DeleteRow(s, "F").status != RowStatus::kOk)
    Fail("seed delete");
  const std::string key = Slurp("F_Key.txt"), index = Slurp("F_Index01.txt");
  std::ofstream(path, std::ios::binary)
      << fuzz::Framed(key) << fuzz::Framed(index) << Slurp("F_Data.txt");
}

void MakeFolder() {
  char pattern[] = "/tmp/kelmora-fuzz-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) Fail("temporary folder");
  Folder() = std::string(made) + "/";
  std::istringstream none;
  std::ostringstream out, err;
  if (cli::Run({Folder(), "init"}, none, out, err) != cli::kExitOk) Fail(err.str());
  auto fs = platform::NewPosixFileSystem();
  ScriptedDialogs dialogs(ScriptedDialogs::WhenEmpty::Default);
  Session s(*fs, dialogs);
  if (RunStartUp(s, {Folder()}) != StartResult::kShowWindow) Fail("start-up");
  DefineTable(s);
}

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
}

void Put(const std::string& name, std::string_view bytes) {
  std::ofstream(Folder() + name, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Exercise(Session& s) {
  const int page = s.PageOf("F");
  if (page == 0) return;
  const std::string key = s.Table(page).Positions[0].Column();
  RowResult r = TableCursor(s, "F", key).First();
  for (int i = 0; i < kMaxSteps && r.status == RowStatus::kOk; ++i) r = TableCursor(s, "F", key).Next();
  TableCursor(s, "F", key).Last();
  TableCursor(s, "F", key).Seek(Value("Bob       "));
  {
    TableIterator rows(s, s.Table(page), 0);
    int32_t row;
    std::string_view bytes;
    for (int i = 0; i < kMaxSteps && rows.Next(row, bytes); ++i) {
    }
  }
  std::vector<Value> values(s.Table(page).Layout.Columns.size(), Value("7"));
  InsertRow(s, "F", values);
  UpdateRow(s, "F", values);
  DeleteRow(s, "F");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  MakeFolder();
  std::atexit(RemoveFolder);
  if (const char* seed = std::getenv("KELMORA_FUZZ_SEED")) {
    WriteSeed((std::string(seed) + "/sound-table").c_str());
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string_view keyFile = fuzz::Take(in);
  const std::string_view indexFile = fuzz::Take(in);
  Put("F_Key.txt", keyFile);
  std::error_code ignored;
  if (indexFile.empty()) std::filesystem::remove(Folder() + "F_Index01.txt", ignored);
  else Put("F_Index01.txt", indexFile);
  Put("F_Data.txt", in);

  auto fs = platform::NewPosixFileSystem();
  ScriptedDialogs dialogs(ScriptedDialogs::WhenEmpty::Default);
  Session s(*fs, dialogs);
  try {
    if (RunStartUp(s, {Folder()}) != StartResult::kShowWindow) return 0;
    if (!DiscoverTables(s, s.DataFolder)) return 0;
    Exercise(s);
  } catch (const RuntimeError&) {
    // A file error the command would report: not a fault of the core.
  }
  return 0;
}
