// Many rows written together: the files they leave, the batches refused, and the files
// taken back when a write fails half-way.
#include "storage/bulk_write.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "catalog/open_table.h"
#include "common/errors.h"
#include "platform/temp_folder.h"
#include "storage/change_lists.h"
#include "storage/field_transfer.h"
#include "storage/row_codec.h"
#include "storage/row_write.h"
#include "support/cli_runner.h"
#include "support/faulty_file_system.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using Typed = std::vector<std::string>;
using Fault = platform::FaultyFileSystem;

// A NotUnique key and three indexes (a text, a number and a date), and a SkipLine.
const char kLog[] =
    "Code As String*6 UseAs Key NotUnique\r\nName As String*10 UseAs Index\r\n"
    "Qty As Num*6 UseAs Index\r\nDay As Date UseAs Index\r\nSkipLine";
const char kPeople[] =
    "Code As String*6 UseAs Key Unique\r\nName As String*10 UseAs Index\r\nQty As Num*6";

// The rows a table starts with; rows 2 and 4 are deleted, so that new rows take their
// places first.
const std::vector<Typed> kStart = {{"k07", "Mara", "3", "2001-02-03", "\r\n"},
                                   {"k02", "gone", "1", "", "\r\n"},
                                   {"K11", "Ugo", "12", "", "\r\n"},
                                   {"k05", "gone too", "2", "", "\r\n"},
                                   {"k03", "Ada", "12", "1999-12-31", "\r\n"}};

// Rows with many keys equal to each other and to the table's (letter case aside), and
// keys before and after all of them.
std::vector<Typed> NewRows(int n) {
  const char* names[] = {"Ada", "bea", "Ugo", "ADA", "zeno", "Mara"};
  std::vector<Typed> rows;
  for (int i = 0; i < n; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "%c%02d", i % 3 == 0 ? 'K' : 'k', (i * 7) % 13);
    rows.push_back({code, names[i % 6], std::to_string((i * 5) % 9),
                    i % 4 ? "2020-01-0" + std::to_string(1 + i % 9) : "", "\r\n"});
  }
  rows.push_back({"a", "first", "-1", "", "\r\n"});
  rows.push_back({"zz", "last", "99999", "", "\r\n"});
  return rows;
}

class BulkWriteTest : public testing::SessionTest {
 protected:
  void SetUp() override { maker_.Start(); }
  void Make(const std::string& name, const char* definition, testing::TableOptions o = {}) {
    o.deleted = {2, 4};
    maker_.Create(name, definition, kStart, o);
    dialogs_.TakeCalls();
    ASSERT_TRUE(OpenTable(session_, name));
  }
  static std::vector<Value> Values(const TableDesc& t, const Typed& typed) {
    std::vector<Value> values;
    for (size_t c = 0; c < t.Layout.Columns.size(); ++c) {
      auto v = TransferValue(t.Layout.Columns[c], c < typed.size() ? typed[c] : "");
      EXPECT_TRUE(v) << typed[c];
      values.push_back(v ? *v : Value());
    }
    return values;
  }
  static BatchResult Bulk(Session& s, const std::string& table, const std::vector<Typed>& rows,
                          BatchRule rule = BatchRule::kInsert) {
    const TableDesc& t = s.Table(s.PageOf(table));
    RowBatch batch(s, t.Layout);
    for (const Typed& r : rows) EXPECT_TRUE(batch.Add(ComposeRow(t.Layout, Values(t, r)).bytes));
    return WriteRows(s, table, batch, rule);
  }
  void OneByOne(const std::string& table, const std::vector<Typed>& rows) {
    for (const Typed& r : rows) {
      const TableDesc& t = session_.Table(session_.PageOf(table));
      ASSERT_EQ(InsertRow(session_, table, Values(t, r)).status, RowStatus::kOk) << r[0];
    }
  }
  // Every file of the folder whose name begins with the table's, by the rest of its name,
  // and every new file left behind by a rewrite.
  std::map<std::string, std::string> Files(const std::string& table) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder())) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      if (name.rfind(table + "_", 0) == 0) files[name.substr(table.size())] = Read(name);
      else if (name.find(".kelmora-new") != std::string::npos) files["other " + name] = "";
    }
    return files;
  }
  // The same without the new files left beside the table's.
  std::map<std::string, std::string> TableFiles(const std::string& table) {
    auto files = Files(table);
    std::erase_if(files,
                  [](const auto& f) { return f.first.find(".kelmora-new") != std::string::npos; });
    return files;
  }
  // Puts the table's files back as TableFiles gave them; other files of its name go.
  void PutBack(const std::string& table, const std::map<std::string, std::string>& files) {
    for (const auto& e : std::filesystem::directory_iterator(folder())) {
      const std::string name = e.path().filename().string();
      if (name.rfind(table + "_", 0) == 0 && !files.count(name.substr(table.size())))
        std::filesystem::remove(e.path());
    }
    for (const auto& [name, bytes] : files) {
      std::filesystem::resize_file(folder() + table + name, 0);
      Write(table + name, bytes);
    }
  }
  // True when the work folder holds the list of a write of many rows.
  bool RowsListed() {
    for (const auto& e : std::filesystem::directory_iterator(folder() + "temp"))
      if (e.path().filename().string().ends_with(".kelmora-redo-list")) return true;
    return false;
  }
  testing::CliOutcome Cli(std::vector<std::string> args) {
    args.insert(args.begin(), folder());
    return testing::RunCli(args, work_.path());
  }
  std::string All(const std::string& table, const std::string& by = "") {
    const testing::CliOutcome o =
        by.empty() ? Cli({"read", table, "--all"}) : Cli({"read", table, "--by", by, "--all"});
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
  }

  testing::TableMaker maker_{session_};
  platform::testing::TempFolder work_;
};

// The key result: rows written together leave every file byte for byte as the same rows
// inserted one at a time (deleted rows' places reused, equal keys in the order the rows
// came), with sorts too large for memory, plain and enciphered; and so after both tables
// are reorganized.
TEST_F(BulkWriteTest, SameFilesAsSingleInsertsAndAfterAReorganization) {
  session_.SortMemoryBytes = 2048;  // a few rows a run: every sort spills
  const std::vector<Typed> rows = NewRows(60);
  for (const int32_t key : {0, 345678}) {
    SCOPED_TRACE("crypto key " + std::to_string(key));
    const std::string a = key ? "EncA" : "PlainA", b = key ? "EncB" : "PlainB";
    testing::TableOptions o;
    o.cryptoKey = key;
    Make(a, kLog, o);
    Make(b, kLog, o);
    const auto before = Files(a);
    const BatchResult r = Bulk(session_, a, rows);
    ASSERT_EQ(r.status, RowStatus::kOk);
    EXPECT_EQ(r.added, static_cast<int64_t>(rows.size()));
    EXPECT_EQ(session_.Table(session_.PageOf(a)).LiveRows, 3 + static_cast<int32_t>(rows.size()));
    OneByOne(b, rows);
    const auto bulk = Files(a);
    EXPECT_NE(bulk, before);
    EXPECT_EQ(bulk, Files(b));
    EXPECT_EQ(Cli({"check", a}).out, "ok\n");
    // Equal keys in the order they came: the table's row first, then the batch's.
    const std::string byKey = All(a);
    EXPECT_LT(byKey.find("k07,Mara,3"), byKey.find("K07,"));
    for (const std::string& t : {a, b}) ASSERT_EQ(Cli({"--yes", "create", t}).status, 0) << t;
    EXPECT_EQ(Files(a), Files(b));
    EXPECT_EQ(All(a, "Qty"), All(b, "Qty"));
  }
}

// A Unique key refuses a batch with a key the table holds or one an earlier row holds
// (letter case aside), naming the row, and no file changes; so does a row that would be
// stored as a deleted one.
TEST_F(BulkWriteTest, RefusedBatchChangesNoFile) {
  Make("P", kPeople);
  const auto before = Files("P");
  const struct {
    std::vector<Typed> rows;
    uint64_t row;
    bool repeated;
    const char* key;
  } cases[] = {
      {{{"n1", "a", "1"}, {"K03", "b", "2"}, {"n2", "c", "3"}}, 1, false, "K03"},
      {{{"n1", "a", "1"}, {"n2", "b", "2"}, {"N1", "c", "3"}}, 2, true, "N1"},
      // A deleted row's key is free again.
      {{{"k02", "back", "1"}, {"k11", "c", "3"}}, 1, false, "k11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const BatchResult r = Bulk(session_, "P", c.rows);
    EXPECT_EQ(r.status, RowStatus::kKeyExists);
    EXPECT_EQ(r.row, c.row);
    EXPECT_EQ(r.repeated, c.repeated);
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(Files("P"), before);
  }
  const TableDesc& t = session_.Table(session_.PageOf("P"));
  RowBatch batch(session_, t.Layout);
  EXPECT_FALSE(batch.Add(std::string(2, '\xFF') +
                         std::string(static_cast<size_t>(t.Layout.RowLength) - 2, ' ')));
  EXPECT_EQ(batch.count(), 0u);
}

// The import's rule: a row whose Unique key the table holds takes that row's place (its
// row number, its index entries moved), a row repeating an earlier one's key is left out,
// and a new row takes a deleted row's place first.
TEST_F(BulkWriteTest, MergeRuleReplacesRowsInTheirPlaces) {
  Make("P", kPeople);
  const std::string data = Read("P_Data.txt");
  const BatchResult r =
      Bulk(session_, "P", {{"k03", "Zita", "5"}, {"b", "Bice", "7"}, {"K03", "left", "6"}},
           BatchRule::kMerge);
  ASSERT_EQ(r.status, RowStatus::kOk);
  EXPECT_EQ(r.added, 1);
  EXPECT_EQ(r.replaced, 1);
  EXPECT_EQ(All("P"), "Code,Name,Qty\nb,Bice,7\nk03,Zita,5\nk07,Mara,3\nK11,Ugo,12\n");
  EXPECT_EQ(All("P", "Name"), "Code,Name,Qty\nb,Bice,7\nk07,Mara,3\nK11,Ugo,12\nk03,Zita,5\n");
  const std::string after = Read("P_Data.txt");
  const size_t length = data.size() / 5;
  ASSERT_EQ(after.size(), data.size());
  EXPECT_EQ(after.substr(4 * length, 10), "k03   Zita");  // row 5 keeps its place
  EXPECT_EQ(after.substr(3 * length, 10), "b     Bice");  // the oldest deletion's place
  EXPECT_EQ(after.substr(1 * length, 2), "\xFF\xFF");     // row 2 stays deleted
  EXPECT_EQ(Cli({"check", "P"}).out, "ok\n");
}

// A file error anywhere in the write (a sort's work file, a new file, the rows, a flush,
// a rename) leaves every file of the table as it was and no new file behind. When the
// list of the rows cannot go either, it stays, and the next start-up finishes the change.
TEST_F(BulkWriteTest, FailureAnywhereLeavesEveryFileAsItWas) {
  Make("L", kLog);
  const std::vector<Typed> rows = NewRows(40);
  const auto before = Files("L");
  // Sorts too large for memory, unless spill is false (a sort's work file that a failing
  // removal would leave in the shared temporary folder).
  const auto run = [&](platform::FileSystem& fs, bool spill = true) {
    Session s(fs, dialogs_);
    s.DataFolder = folder();
    s.OpenTables = session_.OpenTables;
    if (spill) s.SortMemoryBytes = 2048;
    return Bulk(s, "L", rows).status;
  };
  std::map<Fault::Op, int> calls;
  {
    Fault counting(*fs_);
    ASSERT_EQ(run(counting), RowStatus::kOk);
    for (Fault::Op op : {Fault::Op::Write, Fault::Op::Sync, Fault::Op::Rename, Fault::Op::Open})
      calls[op] = counting.Calls(op);
  }
  const auto written = Files("L");
  ASSERT_GE(calls[Fault::Op::Rename], 4);  // the key file and the three index files
  PutBack("L", before);
  for (const auto& [op, n] : calls) {
    for (int nth = 1; nth <= n; ++nth) {
      SCOPED_TRACE("call " + std::to_string(nth) + " of " + std::to_string(n) + " of op " +
                   std::to_string(static_cast<int>(op)) + " fails");
      Fault faulty(*fs_);
      faulty.FailAt(op, nth, err::kDiskFull);
      EXPECT_THROW(run(faulty), RuntimeError);
      EXPECT_EQ(Files("L"), before);
      EXPECT_FALSE(RowsListed());
      if (HasFailure()) return;
    }
  }
  std::map<Fault::Op, int> unspilled;
  {
    Fault counting(*fs_);
    ASSERT_EQ(run(counting, false), RowStatus::kOk);
    for (const auto& [op, n] : calls) unspilled[op] = counting.Calls(op);
  }
  int finished = 0;
  for (const auto& [op, n] : unspilled) {
    for (int nth = 1; nth <= n; ++nth) {
      SCOPED_TRACE("call " + std::to_string(nth) + " of " + std::to_string(n) + " of op " +
                   std::to_string(static_cast<int>(op)) + " fails, and the first removal");
      PutBack("L", before);
      Fault faulty(*fs_);
      faulty.FailAt(op, nth, err::kDiskFull);
      faulty.FailAt(Fault::Op::Remove, 1, err::kDeviceIO);  // the list's, once listed
      EXPECT_THROW(run(faulty, false), RuntimeError);
      Session next(*fs_, dialogs_);
      next.DataFolder = folder();
      RecoverInterruptedChanges(next, folder());
      const auto now = TableFiles("L");
      EXPECT_TRUE(now == before || now == written);
      EXPECT_FALSE(RowsListed());
      finished += now == written ? 1 : 0;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(finished, 0);
  PutBack("L", before);
  ASSERT_EQ(run(*fs_), RowStatus::kOk);
  EXPECT_EQ(Files("L"), written);
}

// A process killed before any file call of the write leaves, once the next start-up has
// recovered the folder, every file of the table as before the write or as after it: a
// kill after the rows were listed is finished, one before is as if nothing was done.
TEST_F(BulkWriteTest, KillAnywhereThenStartUpLeavesBeforeOrAfter) {
  Make("L", kLog);
  const std::vector<Typed> rows = NewRows(40);
  const auto run = [&](platform::FileSystem& fs) {
    Session s(fs, dialogs_);
    s.DataFolder = folder();
    s.OpenTables = session_.OpenTables;
    s.SortMemoryBytes = 2048;
    return Bulk(s, "L", rows).status;
  };
  const auto before = TableFiles("L");
  std::map<Fault::Op, int> calls;
  {
    Fault counting(*fs_);
    ASSERT_EQ(run(counting), RowStatus::kOk);
    for (Fault::Op op : {Fault::Op::Write, Fault::Op::Sync, Fault::Op::Rename, Fault::Op::Remove})
      calls[op] = counting.Calls(op);
  }
  const auto after = TableFiles("L");
  int finished = 0;
  for (const auto& [op, n] : calls) {
    for (int nth = 1; nth <= n; ++nth) {
      SCOPED_TRACE("killed before call " + std::to_string(nth) + " of " + std::to_string(n) +
                   " of op " + std::to_string(static_cast<int>(op)));
      PutBack("L", before);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        auto own = platform::NewPosixFileSystem();
        Fault faulty(*own);
        faulty.DieAt(op, nth);
        run(faulty);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the write ended before the call";
      Session next(*fs_, dialogs_);
      next.DataFolder = folder();
      RecoverInterruptedChanges(next, folder());
      const auto now = TableFiles("L");
      EXPECT_TRUE(now == before || now == after);
      EXPECT_FALSE(RowsListed());
      finished += now == after ? 1 : 0;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(finished, 0);
}

}  // namespace
}  // namespace kelmora
