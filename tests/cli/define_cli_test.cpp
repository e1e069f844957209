// Definition rows through the real program: define, redefine with the restructure of a
// table that has rows (deleted ones among them, plain and encrypted), and undefine.
#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "support/cli_runner.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using Outcome = testing::CliOutcome;

// Base fixture for the command-line tests of this file: it adds a separate work folder and runs
// the program against the session's table folder, whose files the tests read back through Read and
// fs_.
class CliFolderTest : public testing::SessionTest {
 protected:
  // Puts the table folder before the command words, so {"define","Persons"} runs as folder define
  // Persons, with work_ as the working folder and input given to the program as standard input;
  // args is taken by value so the insert leaves the caller's vector alone.
  Outcome Run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), folder());
    return testing::RunCli(args, work_.path(), input);
  }
  // Returns the definition text kept in the catalogue row of that name, as LoadDefinition reads it
  // through the session, so a test can compare what the program stored.
  std::string Stored(const std::string& name) {
    return LoadDefinition(session_, name, true).definition;
  }
  // Holds files that are not tables, such as def.txt, so writing them never adds files to the
  // table folder.
  platform::testing::TempFolder work_;
};

class DefineCliTest : public CliFolderTest {
 protected:
  void SetUp() override { testing::TableMaker(session_).Start(); }
};

TEST_F(DefineCliTest, DefineStoresTheTextWithCrLf) {
  Outcome r = Run({"define", "Persons"}, "Code As String*5 UseAs Key Unique\nBorn As Date\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "TableDefinition: Insert done!\n");
  EXPECT_EQ(Stored("Persons"), "Code As String*5 UseAs Key Unique\r\nBorn As Date");

  // The same rule holds for a file given as the third word: its CR LF lines and trailing CR LF
  // give back text without the last line end.
  work_.Write("def.txt", "Id As Num*4 UseAs Key Unique\r\nNote As Text*50\r\n");
  r = Run({"define", "Notes", work_.path() + "def.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Stored("Notes"), "Id As Num*4 UseAs Key Unique\r\nNote As Text*50");
  // The integrity check prints ok only when the catalogue and the tables agree after both inserts.
  EXPECT_EQ(Run({"check"}).out, "ok\n");
}

TEST_F(DefineCliTest, DefineRefusals) {
  // Persons must exist before the cases run, since the first case checks a name that is already
  // taken.
  ASSERT_EQ(Run({"define", "Persons"}, "Code As String*5 UseAs Key Unique").status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string err;
  };
  // The first case differs from Persons only in letter case and is still refused; a definition
  // with no Key column is refused naming the table; the last two, a missing file and a missing
  // name, are usage errors with status 2 whose message is not compared.
  const std::vector<Case> cases = {
      {{"define", "PERSONS"},
       "X As Date UseAs Key Unique",
       1,
       "Kelmora: The table definition or macro already exists!\n"},
      {{"define", "Bad-Name"}, "X As Date UseAs Key Unique", 1, "Kelmora: Character: - wrong!\n"},
      {{"define", "Empty"}, "\n\n", 1, "Kelmora: 'Name' or 'Definition' fieldnames empty!\n"},
      {{"define", "New"}, "X As Date", 1, "New: At least one column must be 'Key'.\n"},
      {{"define", "New", "/no/such/file"}, "", 2, ""},
      {{"define"}, "", 2, ""},
  };
  for (const Case& c : cases) {
    const Outcome r = Run(c.args, c.input);
    // The streamed word is args[1] when there are two or more words; for {"define"} the size is 1,
    // so 1 % 1 = 0 picks args[0] and never reads past the end.
    EXPECT_EQ(r.status, c.status) << c.args[1 % c.args.size()];
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
  }
  // None of the refused cases may touch the row made before the loop.
  EXPECT_EQ(Stored("Persons"), "Code As String*5 UseAs Key Unique");
}

TEST_F(DefineCliTest, UndefineDeletesTheRowWithItsConfirmation) {
  ASSERT_EQ(Run({"define", "Persons"}, "Code As String*5 UseAs Key Unique").status, 0);
  EXPECT_EQ(Run({"undefine", "Persons"}).status, 1);  // the confirmation takes its default, No
  EXPECT_EQ(Stored("Persons"), "Code As String*5 UseAs Key Unique");
  const Outcome r = Run({"undefine", "persons", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  // notFound equal to 1 shows the catalogue row is gone; the lower-case name in the command still
  // found it.
  EXPECT_EQ(LoadDefinition(session_, "Persons", true).notFound, 1);
  // The catalogue's own row is refused even with --yes.
  EXPECT_EQ(Run({"undefine", "TableDefinition", "--yes"}).status, 1);
}

TEST_F(DefineCliTest, TheCatalogueMayOnlyWidenItsDefinition) {
  const std::string own = "Name As String*30 UseAs Key Unique\r\nDefinition As String*3000";
  // Widening Name from 30 to 31 is refused with status 1: only the length of Definition may
  // change.
  Outcome r = Run({"redefine", "TableDefinition", "--yes"},
                  "Name As String*31 UseAs Key Unique\nDefinition As String*3000");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Only the length of 'Definition' fieldname can be updated!"),
            std::string::npos)
      << r.err;
  ASSERT_EQ(Run({"define", "Persons"}, "Code As String*5 UseAs Key Unique").status, 0);
  // Restating the catalogue's definition with Definition String*3000 is accepted; afterwards the
  // Persons row reports capacity 3000 and keeps its text.
  r = Run({"redefine", "TableDefinition", "--yes"}, own);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(LoadDefinition(session_, "Persons", true).capacity, 3000);
  EXPECT_EQ(Stored("Persons"), "Code As String*5 UseAs Key Unique");
  EXPECT_EQ(Stored("TableDefinition"), own);
  EXPECT_EQ(Run({"check"}).out, "ok\n");
  // A definition longer than 2000 characters now fits.
  std::string wide = "K As String*3 UseAs Key Unique";
  // Seventy lines of about twenty characters each take the text well past 1000 characters, so the
  // narrowing below has a stored row it would cut.
  for (int i = 0; i < 70; ++i) wide += "\nColumn" + std::to_string(i) + "    As Num*9";
  r = Run({"define", "Wide"}, wide);
  EXPECT_EQ(r.status, 0) << r.err;
  // Narrowing below the longest stored definition would cut it: refused, nothing changed.
  const std::string before = Read("TableDefinition_Data.txt"),
                    beforeKey = Read("TableDefinition_Key.txt");
  r = Run({"redefine", "TableDefinition", "--yes"},
          "Name As String*30 UseAs Key Unique\nDefinition As String*1000");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("A definition does not fit the new length of 'Definition' (row "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Read("TableDefinition_Data.txt"), before);
  EXPECT_EQ(Read("TableDefinition_Key.txt"), beforeKey);
  // Once that definition is gone, the column may narrow again.
  ASSERT_EQ(Run({"undefine", "Wide", "--yes"}).status, 0);
  // With Wide undefined, every stored definition fits in 1000 characters, so the same narrowing
  // now succeeds and Persons keeps its text.
  r = Run({"redefine", "TableDefinition", "--yes"},
          "Name As String*30 UseAs Key Unique\nDefinition As String*1000");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Stored("Persons"), "Code As String*5 UseAs Key Unique");
  EXPECT_EQ(Run({"check"}).out, "ok\n");
}

// A table of four rows, two of them deleted by the program (their first two characters
// kept by their key entries), before its definition changes.
const char kPersons[] =
    "Code As String*6 UseAs Key Unique\r\nName As String*10\r\nAge As Num*3 UseAs Index\r\nBorn As "
    "Date";

// One definition change of the Persons table and what the program must show after it; the defaults
// fit a change that rewrites the data file and keeps the single index of Age.
struct RestructureCase {
  const char* label;
  std::string definition;
  std::string header;             // the CSV header after the change
  std::vector<std::string> rows;  // a1, b2, c3, d4 after the change (b2 and d4 deleted)
  bool dataUntouched = false;     // the data file keeps every byte
  // False for a change that only renames columns, where no reorganization message is expected.
  bool reorganized = true;        // "Reorganization done!"
  std::vector<std::string> indexFiles = {"Persons_Index01.txt"};  // those that exist after
};

// Each instance gets a change and a crypto key; 0 gives a plain table and any other value an
// encrypted one, so every change runs both ways.
class RestructureCliTest
    : public CliFolderTest,
      public ::testing::WithParamInterface<std::tuple<RestructureCase, int32_t>> {
 protected:
  void SetUp() override {
    testing::TableMaker maker(session_);
    maker.Start();
    testing::TableOptions options;
    // The crypto key is the second tuple member, chosen by INSTANTIATE_TEST_SUITE_P below.
    options.cryptoKey = std::get<1>(GetParam());
    const std::vector<std::vector<std::string>> rows = {{"a1", "Anna", "30", "2001-02-03"},
                                                        {"b2", "Bruno", "41", "1990-05-06"},
                                                        {"c3", "Carla", "7", "2010-01-01"},
                                                        {"d4", "Dario", "55", "1970-12-31"}};
    maker.Create("Persons", kPersons, rows, options);
    // The rows are deleted through the program, not by the maker, so their deletion marks are the
    // ones it writes; b2 and d4 are rows 2 and 4, the numbers restore uses later.
    ASSERT_EQ(Run({"delete", "Persons", "b2", "--yes"}).status, 0);
    ASSERT_EQ(Run({"delete", "Persons", "d4", "--yes"}).status, 0);
  }
};

TEST_P(RestructureCliTest, RowsSurviveTheChange) {
  const RestructureCase& c = std::get<0>(GetParam());
  // Snapshots taken before the change, compared either with the files left in place or with the
  // copy kept in temp.
  const std::string data = Read("Persons_Data.txt"), key = Read("Persons_Key.txt");
  const Outcome r = Run({"redefine", "Persons", "--yes"}, c.definition);
  ASSERT_EQ(r.status, 0) << r.err;
  // Compares whether the message appeared with what the case expects, so both a missing and an
  // unwanted message fail.
  EXPECT_EQ(r.err.find("Reorganization done!") != std::string::npos, c.reorganized) << r.err;
  EXPECT_EQ(Stored("Persons"), c.definition);
  if (c.dataUntouched) {
    EXPECT_EQ(Read("Persons_Data.txt"), data);
    // Both key files are compared from offset 271 + 32 * 4 = 399 onward when the old key file has
    // at least 271 bytes, else from the start; bytes before that offset are left unchecked.
    EXPECT_EQ(Read("Persons_Key.txt").substr(key.size() >= 271 ? 271 + 32 * 4 : 0),
              key.substr(key.size() >= 271 ? 271 + 32 * 4 : 0));  // the same entries
  } else {
    // When the data file is rewritten, the old one must remain unchanged under temp/.
    EXPECT_EQ(Read("temp/Persons_Data.txt"), data);  // the data file as it was
  }
  // Checks Persons_Index01.txt to Persons_Index10.txt, zero-padded below 10 (k = 3 gives
  // Persons_Index03.txt, k = 10 gives Persons_Index10.txt); each must exist exactly when the case
  // lists it.
  for (int k = 1; k <= 10; ++k) {
    const std::string file =
        "Persons_Index" + std::string(k < 10 ? "0" : "") + std::to_string(k) + ".txt";
    const bool wanted =
        std::find(c.indexFiles.begin(), c.indexFiles.end(), file) != c.indexFiles.end();
    EXPECT_EQ(fs_->FileExists(folder() + file), wanted) << file;
  }
  EXPECT_EQ(Run({"check"}).out, "ok\n");
  // Only the live rows a1 and c3, rows[0] and rows[2], are listed, under the new header.
  EXPECT_EQ(Run({"read", "Persons", "--all"}).out,
            c.header + "\n" + c.rows[0] + "\n" + c.rows[2] + "\n");

  // The deleted rows are still listed, whole, and come back.
  const Outcome deleted = Run({"deleted", "Persons"});
  EXPECT_NE(deleted.out.find("b2"), std::string::npos) << deleted.out;
  EXPECT_NE(deleted.out.find("d4"), std::string::npos) << deleted.out;
  // Row numbers 2 and 4 are b2 and d4 in creation order; after both restores the four rows read
  // back in key order, each in its changed form.
  EXPECT_EQ(Run({"restore", "Persons", "2"}).status, 0);
  const Outcome restored = Run({"restore", "Persons", "4"});
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(Run({"read", "Persons", "--all"}).out, c.header + "\n" + c.rows[0] + "\n" + c.rows[1] +
                                                       "\n" + c.rows[2] + "\n" + c.rows[3] + "\n");
  EXPECT_EQ(Run({"check"}).out, "ok\n");
}

// RenameWithLayoutChange renames Name while widening Code, so FullName has no old column to come
// from and reads empty; RenameOnly keeps every width, leaving data and key entries as they were
// with no reorganization; PlainBecomesIndex adds Persons_Index02.txt; LastIndexRemoved leaves no
// index file.
const RestructureCase kCases[] = {
    {"WidenString",
     "Code As String*6 UseAs Key Unique\r\nName As String*15\r\nAge As Num*3 UseAs Index\r\nBorn "
     "As Date",
     "Code,Name,Age,Born",
     {"a1,Anna,30,2001-02-03", "b2,Bruno,41,1990-05-06", "c3,Carla,7,2010-01-01",
      "d4,Dario,55,1970-12-31"}},
    {"NarrowString",
     "Code As String*6 UseAs Key Unique\r\nName As String*3\r\nAge As Num*3 UseAs Index\r\nBorn As "
     "Date",
     "Code,Name,Age,Born",
     {"a1,Ann,30,2001-02-03", "b2,Bru,41,1990-05-06", "c3,Car,7,2010-01-01",
      "d4,Dar,55,1970-12-31"}},
    {"WidenNum",
     "Code As String*6 UseAs Key Unique\r\nName As String*10\r\nAge As Num*6 UseAs Index\r\nBorn "
     "As Date",
     "Code,Name,Age,Born",
     {"a1,Anna,30,2001-02-03", "b2,Bruno,41,1990-05-06", "c3,Carla,7,2010-01-01",
      "d4,Dario,55,1970-12-31"}},
    {"RenameWithLayoutChange",
     "Code As String*8 UseAs Key Unique\r\nFullName As String*10\r\nAge As Num*3 UseAs "
     "Index\r\nBorn As Date",
     "Code,FullName,Age,Born",
     {"a1,,30,2001-02-03", "b2,,41,1990-05-06", "c3,,7,2010-01-01", "d4,,55,1970-12-31"}},
    {"RenameOnly",
     "Code As String*6 UseAs Key Unique\r\nFullName As String*10\r\nYears As Num*3 UseAs "
     "Index\r\nBorn As Date",
     "Code,FullName,Years,Born",
     {"a1,Anna,30,2001-02-03", "b2,Bruno,41,1990-05-06", "c3,Carla,7,2010-01-01",
      "d4,Dario,55,1970-12-31"},
     true,
     false},
    {"MoveColumns",
     "Born As Date\r\nAge As Num*3 UseAs Index\r\nCode As String*6 UseAs Key Unique\r\nName As "
     "String*10",
     "Born,Age,Code,Name",
     {"2001-02-03,30,a1,Anna", "1990-05-06,41,b2,Bruno", "2010-01-01,7,c3,Carla",
      "1970-12-31,55,d4,Dario"}},
    {"PlainBecomesIndex",
     "Code As String*6 UseAs Key Unique\r\nName As String*10 UseAs Index\r\nAge As Num*3 UseAs "
     "Index\r\nBorn As Date",
     "Code,Name,Age,Born",
     {"a1,Anna,30,2001-02-03", "b2,Bruno,41,1990-05-06", "c3,Carla,7,2010-01-01",
      "d4,Dario,55,1970-12-31"},
     true,
     true,
     {"Persons_Index01.txt", "Persons_Index02.txt"}},
    {"LastIndexRemoved",
     "Code As String*6 UseAs Key Unique\r\nName As String*10\r\nAge As Num*3\r\nBorn As Date",
     "Code,Name,Age,Born",
     {"a1,Anna,30,2001-02-03", "b2,Bruno,41,1990-05-06", "c3,Carla,7,2010-01-01",
      "d4,Dario,55,1970-12-31"},
     true,
     true,
     {}},
};

// Eight changes times two keys give sixteen instances, each named from its label plus Plain for
// key 0 or Encrypted otherwise, for example WidenStringEncrypted.
INSTANTIATE_TEST_SUITE_P(Changes, RestructureCliTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(0, 345678)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) +
                                  (std::get<1>(info.param) ? "Encrypted" : "Plain");
                         });

// Shares the parameterized SetUp, so each refused change meets the same four-row table with two
// deleted rows.
class RefusedRestructureCliTest : public RestructureCliTest {};

TEST_P(RefusedRestructureCliTest, RefusedChangesLeaveEveryFile) {
  const std::vector<std::string> files = {"Persons_Data.txt", "Persons_Key.txt",
                                          "Persons_Index01.txt"};
  std::vector<std::string> before;
  for (const auto& f : files) before.push_back(Read(f));
  struct Case {
    std::string definition, message;
  };
  // Born going from Date to Num and Name from String to Num are refused as wrong format changes;
  // narrowing Age to Num*1 is refused because the 30 of row 1 needs two digits.
  const std::vector<Case> cases = {
      {"Code As String*6 UseAs Key Unique\r\nName As String*10\r\nAge As Num*3 UseAs Index\r\nBorn "
       "As Num*8",
       "The format of column Born was changed in wrong way! | Process ended!"},
      {"Code As String*6 UseAs Key Unique\r\nName As Num*10\r\nAge As Num*3 UseAs Index\r\nBorn As "
       "Date",
       "The format of column Name was changed in wrong way! | Process ended!"},
      {"Code As String*6 UseAs Key Unique\r\nName As String*10\r\nAge As Num*1 UseAs Index\r\nBorn "
       "As Date",
       "A number of column Age does not fit its new length (row 1). | Process ended!"},
  };
  for (const Case& c : cases) {
    const Outcome r = Run({"redefine", "Persons", "--yes"}, c.definition);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Every case must leave the three files byte for byte, leave no temp copy of the data file and
    // keep the old definition.
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(Read(files[i]), before[i]) << files[i];
    EXPECT_FALSE(fs_->FileExists(folder() + "temp/Persons_Data.txt"));
    EXPECT_EQ(Stored("Persons"), kPersons);
  }
  // Declining the question changes nothing either.
  EXPECT_EQ(Run({"redefine", "Persons"}, cases[0].definition).status, 1);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(Read(files[i]), before[i]) << files[i];
}

// Only the crypto key matters here, since the test reads no field of the case; kCases[0] just
// fills the tuple.
INSTANTIATE_TEST_SUITE_P(Changes, RefusedRestructureCliTest,
                         ::testing::Combine(::testing::Values(kCases[0]),
                                            ::testing::Values(0, 345678)),
                         [](const auto& info) {
                           return std::get<1>(info.param) ? "Encrypted" : "Plain";
                         });

// A key made Unique while equal keys stand in it (letter case aside) is refused, naming
// the value, and nothing changes; without equal keys the same change is made.
TEST_F(DefineCliTest, AKeyBecomesUniqueOnlyWithoutEqualKeys) {
  // A NotUnique key holding a1 and A1, equal aside from letter case, with Age 30 on both of those
  // rows.
  const char notUnique[] =
      "Code As String*6 UseAs Key NotUnique\r\nName As String*10\r\nAge As Num*3";
  testing::TableMaker(session_).Create(
      "Persons", notUnique, {{"a1", "Anna", "30"}, {"b2", "Bruno", "41"}, {"A1", "Carla", "30"}});
  const std::vector<std::string> files = {"Persons_Data.txt", "Persons_Key.txt"};
  std::vector<std::string> before;
  for (const auto& f : files) before.push_back(Read(f));
  struct Case {
    std::string definition, repeats;
  };
  // Making Code Unique must report A1 as the repeat; moving the key to Age must report 30.
  const std::vector<Case> cases = {
      // Only the headers would change: the key file's entries decide.
      {"Code As String*6 UseAs Key Unique\r\nName As String*10\r\nAge As Num*3", "A1"},
      // The key moves to another column: the entries built for it decide.
      {"Code As String*6\r\nName As String*10\r\nAge As Num*3 UseAs Key Unique", "30"},
  };
  for (const Case& c : cases) {
    const Outcome r = Run({"redefine", "Persons", "--yes"}, c.definition);
    EXPECT_EQ(r.status, 1) << c.definition;
    EXPECT_NE(r.err.find("The key cannot be 'Unique': this value repeats: " + c.repeats +
                         " | Process ended!"),
              std::string::npos)
        << r.err;
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(Read(files[i]), before[i]) << files[i];
    // No refused change may leave an index file behind.
    EXPECT_FALSE(fs_->FileExists(folder() + "Persons_Index01.txt"));
    EXPECT_EQ(Stored("Persons"), notUnique);
    EXPECT_EQ(Run({"check"}).out, "ok\n");
  }
  // With the equal key gone, the key becomes Unique.
  ASSERT_EQ(Run({"delete", "Persons", "A1", "--yes"}).status, 0);
  const Outcome r = Run({"redefine", "Persons", "--yes"}, cases[0].definition);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Stored("Persons"), cases[0].definition);
  EXPECT_EQ(Run({"check"}).out, "ok\n");
}

}  // namespace
}  // namespace kelmora
