// Tables whose files disagree in a way reads survive, run as the real program: a missing
// index file, rows an editor added to the data file, an index file with another decimal
// separator. Their rows are read through the sound files with the warning shown; writes,
// and reads by a missing index, are refused with the warning until a reorganization.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <tuple>

#include "platform/file_system.h"
#include "support/cli_runner.h"
#include "support/session_fixture.h"

namespace kelmora {
namespace {

using Outcome = testing::CliOutcome;

class ReorganizeFirstCliTest : public ::testing::Test {
 protected:
  Outcome Run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), data_.path());
    return testing::RunCli(args, work_.path(), input);
  }
  // Pets: a key and two indexes, three rows; the last column SkipLine when asked.
  void MakePets(bool skipLine) {
    ASSERT_EQ(Run({"init"}).status, 0);
    std::string definition =
        "Name As String*8 UseAs Key Unique\nAge As Num*3 UseAs Index\n"
        "City As String*5 UseAs Index\n";
    if (skipLine) definition += "SkipLine\n";
    ASSERT_EQ(Run({"define", "Pets"}, definition).status, 0);
    ASSERT_EQ(Run({"--yes", "create", "Pets"}).status, 0);
    for (const auto& [name, age, city] :
         {std::tuple{"rex", "3", "Rome"}, {"tom", "5", "Pisa"}, {"bea", "1", "Bari"}})
      ASSERT_EQ(Run({"insert", "Pets", std::string("Name=") + name, std::string("Age=") + age,
                     std::string("City=") + city})
                    .status,
                0);
  }
  // Every write is refused with the warning and changes no file.
  void ExpectWritesRefused(const std::string& warning) {
    std::map<std::string, std::string> before;
    for (const auto& e : std::filesystem::directory_iterator(data_.path()))
      if (e.is_regular_file())
        before[e.path().filename().string()] = data_.Read(e.path().filename().string());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"insert", "Pets", "Name=ann", "Age=2", "City=Roma"},
          {"update", "Pets", "rex", "Age=4"},
          {"--yes", "delete", "Pets", "tom"},
          {"import", "Pets", work_.path() + "none.xlsx", "--replace"}}) {
      const Outcome o = Run(args);
      EXPECT_EQ(o.status, 1) << args[1] << o.err;
      EXPECT_NE(o.err.find(": " + warning), std::string::npos) << args[1] << o.err;
    }
    for (const auto& [name, bytes] : before) EXPECT_EQ(data_.Read(name), bytes) << name;
  }
  // A reorganization makes the table whole again: every order reads, writes go through,
  // the check finds nothing.
  void ExpectReorganizationMends(const std::string& rows) {
    const Outcome o = Run({"--yes", "create", "Pets"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Run({"read", "Pets", "--all"}).out, rows);
    EXPECT_EQ(Run({"read", "Pets", "--by", "City", "--first"}).out, "Name,Age,City\nbea,1,Bari\n");
    EXPECT_EQ(Run({"insert", "Pets", "Name=ann", "Age=2", "City=Roma"}).status, 0);
    const Outcome check = Run({"check"});
    EXPECT_EQ(check.out, "ok\n") << check.err;
  }

  platform::testing::TempFolder data_, work_;
};

const char kRows[] = "Name,Age,City\nbea,1,Bari\nrex,3,Rome\ntom,5,Pisa\n";
const char kMissing[] = "Pets. One or more 'Index' files not found. Reorganize the table!";
const char kDisagree[] =
    "Pets. The 'Key', 'Index' and 'Data' files disagree. Reorganize the table!";

TEST_F(ReorganizeFirstCliTest, AMissingIndexFileLeavesTheKeyAndTheOtherIndexReadable) {
  MakePets(false);
  std::filesystem::remove(data_.path() + "Pets_Index02.txt");
  const Outcome all = Run({"read", "Pets", "--all"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, kRows);
  EXPECT_NE(all.err.find(std::string("Pets: ") + kMissing), std::string::npos) << all.err;
  EXPECT_EQ(Run({"read", "Pets", "--by", "Age", "--key", "5"}).out, "Name,Age,City\ntom,5,Pisa\n");
  EXPECT_EQ(Run({"read", "Pets", "--by", "Age", "--all"}).out,
            "Name,Age,City\nbea,1,Bari\nrex,3,Rome\ntom,5,Pisa\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"read", "Pets", "--by", "City", "--first"},
        {"read", "Pets", "--by", "City", "--all"},
        {"export", "Pets", "dlm", "--by", "City"}}) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 1) << args.back();
    EXPECT_NE(o.err.find(kMissing), std::string::npos) << o.err;
  }
  ExpectWritesRefused(kMissing);
  ExpectReorganizationMends(kRows);
}

// A row typed at the end of a SkipLine table's data file: the key file does not count it.
TEST_F(ReorganizeFirstCliTest, ARowAddedWithAnEditorIsReadAfterTheReorganization) {
  MakePets(true);
  data_.Write("Pets_Data.txt", data_.Read("Pets_Data.txt") + "zed       9Lima \r\n");
  const Outcome all = Run({"read", "Pets", "--all"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, kRows);
  EXPECT_NE(all.err.find(std::string("Pets: ") + kDisagree), std::string::npos) << all.err;
  EXPECT_EQ(all.err.find("Delete 'Key'"), std::string::npos) << all.err;
  EXPECT_EQ(Run({"read", "Pets", "--by", "City", "--first"}).out, "Name,Age,City\nbea,1,Bari\n");
  const Outcome check = Run({"check", "Pets"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("Pets_Key.txt: header: LiveRows is 3, the data file holds 4 live rows"),
            std::string::npos)
      << check.out;
  ExpectWritesRefused(kDisagree);
  ExpectReorganizationMends("Name,Age,City\nbea,1,Bari\nrex,3,Rome\ntom,5,Pisa\nzed,9,Lima\n");
}

TEST_F(ReorganizeFirstCliTest, AnIndexFileWithAnotherDecimalSeparatorIsReadAsItStands) {
  MakePets(false);
  std::string index = data_.Read("Pets_Index01.txt");
  ASSERT_EQ(index[28], '.');
  index[28] = ',';
  data_.Write("Pets_Index01.txt", index);
  const Outcome all = Run({"read", "Pets", "--by", "Age", "--all"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, kRows);
  EXPECT_NE(all.err.find(std::string("Pets: ") + kDisagree), std::string::npos) << all.err;
  const Outcome check = Run({"check", "Pets"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("DecimalSeparator is 44, the key file's is 46"), std::string::npos)
      << check.out;
  ExpectWritesRefused(kDisagree);
  ExpectReorganizationMends(kRows);
  EXPECT_EQ(data_.Read("Pets_Index01.txt")[28], '.');
}

}  // namespace
}  // namespace kelmora
