// Several users writing one table: a page that shows a row while another user changes
// the table, a writer holding the files while another user reads or writes, and two
// processes inserting into the same table at the same time.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "catalog/open_table.h"
#include "common/errors.h"
#include "common/text.h"
#include "platform/temp_folder.h"
#include "storage/field_transfer.h"
#include "storage/integrity_check.h"
#include "storage/report_error.h"
#include "storage/row_write.h"
#include "storage/table_cursor.h"
#include "support/session_fixture.h"
#include "support/shown_row.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using testing::Shown;

using Texts = std::vector<std::string>;
using Table = std::map<int32_t, Texts>;  // data row -> the values shown

const char kDefinition[] =
    "K As String*6 UseAs Key NotUnique\r\nN As Num*5 UseAs Index\r\nP As String*4";

// Another user on the same folder: a file system and dialogs of its own.
struct User {
  explicit User(const std::string& folder) : fs(platform::NewPosixFileSystem()), s(*fs, dialogs) {
    s.DataFolder = folder;
  }
  ScriptedDialogs dialogs{ScriptedDialogs::WhenEmpty::Fail};
  std::unique_ptr<platform::FileSystem> fs;
  Session s;
};

Texts ShownTexts(Session& s) {
  Texts out;
  const TableDesc& t = s.Table(1);
  for (size_t c = 0; c < t.Layout.Columns.size(); ++c)
    out.push_back(DisplayText(t.Layout.Columns[c], Shown(s).values[c].ToText()));
  return out;
}

void Fill(Session& s, const Texts& texts) {
  Shown(s).values.clear();
  for (size_t c = 0; c < texts.size(); ++c)
    Shown(s).values.push_back(*TransferValue(s.Table(1).Layout.Columns[c], texts[c]));
}

// Shows the row with key and data row number row (walking the equal keys).
void Show(Session& s, const std::string& key, int32_t row) {
  Shown(s) = TableCursor(s, "T", "K").Seek(Value(PadRight(key, 6)));
  while (Shown(s).status == RowStatus::kOk && s.Table(1).CurrentRow != row)
    Shown(s) = TableCursor(s, "T", "K").Next();
  ASSERT_EQ(Shown(s).status, RowStatus::kOk) << key << " row " << row;
  ASSERT_EQ(s.Table(1).CurrentRow, row);
}

// Every live row, read in key order.
Table ReadAll(Session& s) {
  Table rows;
  Shown(s) = TableCursor(s, "T", "K").First();
  while (Shown(s).status == RowStatus::kOk) {
    rows[s.Table(1).CurrentRow] = ShownTexts(s);
    Shown(s) = TableCursor(s, "T", "K").Next();
  }
  return rows;
}

void Insert(Session& s, const Texts& v) {
  Fill(s, v);
  Shown(s) = InsertRow(s, "T", Shown(s).values);
  ASSERT_EQ(Shown(s).status, RowStatus::kOk) << Shown(s).message;
}

using Lines = std::vector<std::string>;

// A folder with table T, the page of user A (the fixture's session) and user B, both
// on T.
struct World : testing::SessionTest {
  void TestBody() override {}
  void Make() {
    testing::TableMaker maker(session_);
    maker.Start();
    maker.Create("T", kDefinition,
                 {{"m1", "1", "a"},    // row 1
                  {"m3", "2", "b"},    // row 2
                  {"m3", "3", "c"},    // row 3
                  {"m3", "4", "d"},    // row 4
                  {"m5", "5", "e"},    // row 5
                  {"m7", "6", "f"},    // row 6
                  {"m9", "7", "g"}});  // row 7
    dialogs_.TakeCalls();
    ASSERT_TRUE(OpenTable(session_, "T"));
    ASSERT_TRUE(OpenTable(b.s, "T"));
  }
  Session& a() { return session_; }
  std::string Files() { return Read("T_Data.txt") + "|" + Read("T_Key.txt") + "|" + Read("T_Index01.txt"); }
  Lines Check() { return CheckTableFiles(session_, "T"); }

  User b{folder()};
};

// What the other user does between A's read and A's write.
struct Meanwhile {
  const char* name;
  std::function<void(Session&)> act;
};

void DeleteKeyed(Session& b, const std::string& key, int32_t row) {
  Show(b, key, row);
  Shown(b) = DeleteRow(b, "T");
  ASSERT_EQ(Shown(b).status, RowStatus::kOk);
}

const std::vector<Meanwhile> kMovingAround = {
    {"nothing", [](Session&) {}},
    {"inserts before and deletes around",
     [](Session& b) {
       for (const char* k : {"a1", "a2", "m3", "a3", "A1", "b"}) Insert(b, {k, "9", "new"});
       DeleteKeyed(b, "m1", 1);  // before A's row
       DeleteKeyed(b, "m9", 7);  // after it
       DeleteKeyed(b, "m3", 2);  // an equal key in front of it
     }},
    {"inserts enough to reuse a deleted place and move A's entry far",
     [](Session& b) {
       DeleteKeyed(b, "m5", 5);
       for (int i = 0; i < 40; ++i) Insert(b, {"a" + std::to_string(i), std::to_string(i % 7), "n"});
       DeleteKeyed(b, "m3", 4);  // the equal key after A's row
     }},
    {"changes A's row but for its key",
     [](Session& b) {
       Show(b, "m3", 3);
       Fill(b, {"M3", "99", "bb"});
       Shown(b) = UpdateRow(b, "T", Shown(b).values);
       ASSERT_EQ(Shown(b).status, RowStatus::kOk);
       for (const char* k : {"a", "z"}) Insert(b, {k, "0", ""});
     }},
};

// A shows the middle one of three equal keys (row 3); whatever the other user did
// meanwhile, A's delete and update act on exactly that row.
TEST(RowWriteUsersTest, DeleteAndUpdateActOnTheRowThePageShows) {
  for (const auto& m : kMovingAround) {
    for (bool deleting : {true, false}) {
      SCOPED_TRACE(std::string(m.name) + (deleting ? ", A deletes" : ", A updates"));
      World w;
      w.Make();
      Session& a = w.a();
      Show(a, "m3", 3);
      const Texts aSaw = ShownTexts(a);
      m.act(w.b.s);
      if (::testing::Test::HasFatalFailure()) return;
      User reader(w.folder());
      ASSERT_TRUE(OpenTable(reader.s, "T"));
      Table expected = ReadAll(reader.s);
      ASSERT_TRUE(expected.count(3));
      if (deleting) {
        Shown(a) = DeleteRow(a, "T");
        EXPECT_EQ(Shown(a).status, RowStatus::kOk) << Shown(a).message;
        expected.erase(3);
        std::vector<DeletedRow> listed = ListDeletedRows(a, a.Table(1));
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed[0].row, 3);  // the newest deletion
      } else {
        Fill(a, {aSaw[0], "55", "upd"});
        Shown(a) = UpdateRow(a, "T", Shown(a).values);
        EXPECT_EQ(Shown(a).status, RowStatus::kOk) << Shown(a).message;
        EXPECT_EQ(a.Table(1).CurrentRow, 3);
        expected[3] = {aSaw[0], "55", "upd"};
      }
      EXPECT_EQ(ReadAll(reader.s), expected);
      EXPECT_EQ(w.Check(), Lines{});
      // The index holds every live row once.
      std::multiset<int32_t> byN, live;
      Shown(reader.s) = TableCursor(reader.s, "T", "N").First();
      while (Shown(reader.s).status == RowStatus::kOk) {
        byN.insert(reader.s.Table(1).CurrentRow);
        Shown(reader.s) = TableCursor(reader.s, "T", "N").Next();
      }
      for (const auto& [row, v] : expected) live.insert(row);
      EXPECT_EQ(byN, live);
      EXPECT_TRUE(w.dialogs_.TakeCalls().empty());
    }
  }
}

// When the row A shows is no longer there, A's delete and update change nothing.
TEST(RowWriteUsersTest, RowGoneMeanwhileIsRefusedWithStatus8) {
  const std::vector<Meanwhile> gone = {
      {"deleted it", [](Session& b) { DeleteKeyed(b, "m5", 5); }},
      {"deleted it and inserted another row into its place",
       [](Session& b) {
         DeleteKeyed(b, "m5", 5);
         Insert(b, {"q", "5", "e"});
         ASSERT_EQ(b.Table(1).CurrentRow, 5);
       }},
      {"changed its key",
       [](Session& b) {
         Show(b, "m5", 5);
         Fill(b, {"m0", "5", "e"});
         Shown(b) = UpdateRow(b, "T", Shown(b).values);
         ASSERT_EQ(Shown(b).status, RowStatus::kOk);
       }},
  };
  struct Write {
    const char* name;
    void (*run)(Session&);
    const char* message;
  };
  const Write writes[] = {{"delete", [](Session& s) { Shown(s) = DeleteRow(s, "T"); }, "Impossible to delete!"},
                          {"update",
                           [](Session& s) {
                             Fill(s, {"m5", "1", "upd"});
                             Shown(s) = UpdateRow(s, "T", Shown(s).values);
                           },
                           "Impossible to update! Use 'Insert'"}};
  for (const auto& m : gone) {
    for (const auto& wr : writes) {
      SCOPED_TRACE(std::string(m.name) + ", A's " + wr.name);
      World w;
      w.Make();
      Show(w.a(), "m5", 5);
      m.act(w.b.s);
      if (::testing::Test::HasFatalFailure()) return;
      const std::string before = w.Files();
      wr.run(w.a());
      EXPECT_EQ(Shown(w.a()).status, RowStatus::kImpossible);
      EXPECT_EQ(Shown(w.a()).message, wr.message);
      EXPECT_TRUE(w.Files() == before) << "the files changed";
      EXPECT_EQ(w.Check(), Lines{});
    }
  }
}

// A writer holds one of the table's files: the other user's reads and writes fail at
// once with error 70, reported as "Table in use. Try later.", and change nothing.
TEST(RowWriteUsersTest, FilesHeldByAWriterRefuseOthersAtOnce) {
  World w;
  w.Make();
  Session& a = w.a();
  for (const char* held : {"T_Data.txt", "T_Key.txt", "T_Index01.txt"}) {
    SCOPED_TRACE(held);
    Show(a, "m5", 5);
    const std::string before = w.Files();
    auto lock = w.b.fs->Open(w.folder() + held, platform::OpenMode::kReadWrite);
    // The writes first: a refused write leaves the page as it was.
    const std::function<void()> attempts[] = {
        [&] {
          Insert(a, {"new", "1", "x"});
        },
        [&] {
          Fill(a, {"m5", "8", "u"});
          Shown(a) = UpdateRow(a, "T", Shown(a).values);
        },
        [&] { Shown(a) = DeleteRow(a, "T"); },
        [&] { Shown(a) = TableCursor(a, "T", "N").First(); },
        [&] { Shown(a) = TableCursor(a, "T", "K").Seek(Value("m1    ")); },
    };
    for (size_t i = 0; i < std::size(attempts); ++i) {
      const auto& attempt = attempts[i];
      try {
        attempt();
        ADD_FAILURE() << "went through";
      } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), err::kPermissionDenied);
        ReportError(a, "T", ReportCode::kRead, e.number());
      }
      auto calls = w.dialogs_.TakeCalls();
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].text, "Table in use. Try later.\r\r (70  Permission denied)");
      EXPECT_EQ(calls[0].title, "Table: T");
      if (i < 3) {
        EXPECT_EQ(a.Table(1).CurrentRow, 5);
      }
    }
    lock.reset();
    EXPECT_TRUE(w.Files() == before) << "the files changed";
  }
  // The refused writer let go of every file it had taken: the other user can write,
  // and so can A, on the row it still shows.
  for (const char* f : {"T_Data.txt", "T_Key.txt", "T_Index01.txt"})
    EXPECT_NO_THROW(w.b.fs->Open(w.folder() + f, platform::OpenMode::kReadWrite)) << f;
  Show(a, "m5", 5);
  Shown(a) = DeleteRow(a, "T");
  EXPECT_EQ(Shown(a).status, RowStatus::kOk);
  Insert(w.b.s, {"late", "2", "z"});
  EXPECT_EQ(w.Check(), Lines{});
}

// Two processes of the command line insert into one table at the same time: each call
// is done or refused at once, and what was acknowledged is there exactly once.
TEST(RowWriteProcessesTest, ConcurrentInsertsAreDoneOrRefused) {
  World w;
  w.Make();
  platform::testing::TempFolder work;
  const std::string folder = w.folder();
  const std::string cli = KELMORA_CLI_PATH;
  auto run = [](const std::string& cmd) {
    int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  const std::string q = "'" + cli + "' '" + folder + "' ";

  // Each loop writes one line per call: key, exit status, and the call's messages.
  constexpr int kCalls = 100;
  for (const char* who : {"a", "b"}) {
    std::ofstream sh(work.path() + who + ".sh");
    sh << "for i in $(seq 1 " << kCalls << "); do\n"
       << "  k=" << who << "$i\n"
       << "  timeout 20 '" << cli << "' '" << folder << "' insert T K=$k N=$i P=" << who
       << " >/dev/null 2>" << work.path() << who << ".err\n"
       << "  rc=$?\n"
       << "  echo \"$k $rc $(tr '\\n' '~' <" << work.path() << who << ".err)\"\n"
       << "done >" << work.path() << who << ".out\n";
  }
  ASSERT_EQ(run("sh " + work.path() + "a.sh & sh " + work.path() + "b.sh & wait"), 0);

  std::set<std::string> done;
  int refused = 0;
  for (const char* who : {"a", "b"}) {
    std::ifstream in(work.path() + who + ".out");
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
      ++lines;
      std::istringstream ls(line);
      std::string key, messages;
      int status = -1;
      ls >> key >> status;
      std::getline(ls, messages);
      if (status == 0) {
        EXPECT_NE(messages.find("T: Insert done!"), std::string::npos) << line;
        done.insert(key);
      } else {
        EXPECT_EQ(status, 1) << line;  // 124 would be a call that hung
        EXPECT_NE(messages.find("Table in use. Try later."), std::string::npos) << line;
        ++refused;
      }
    }
    EXPECT_EQ(lines, kCalls);
  }
  EXPECT_GT(done.size(), 0u);
  std::cout << "acknowledged " << done.size() << ", refused " << refused << "\n";

  // Every acknowledged insert is in the table once; a refused one left nothing.
  const std::string all = work.path() + "all.csv";
  ASSERT_EQ(run(q + "read T --all >" + all + " 2>/dev/null"), 0);
  std::ifstream in(all);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "K,N,P");
  std::multiset<std::string> keys;
  while (std::getline(in, line)) keys.insert(line.substr(0, line.find(',')));
  for (const char* k : {"m1", "m3", "m5", "m7", "m9"}) keys.erase(k);
  EXPECT_EQ(keys, std::multiset<std::string>(done.begin(), done.end()));
  const std::string out = work.path() + "check.out";
  EXPECT_EQ(run(q + "check >" + out + " 2>&1"), 0);
  std::ifstream check(out);
  std::stringstream ss;
  ss << check.rdbuf();
  EXPECT_EQ(ss.str(), "ok\n");
}

}  // namespace
}  // namespace kelmora
