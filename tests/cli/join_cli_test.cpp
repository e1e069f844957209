// kelmora-cli sorted and join, run as the real program.
#include <gtest/gtest.h>

#include "support/cli_runner.h"
#include "support/session_fixture.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using Outcome = testing::CliOutcome;

class JoinCliTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    maker_.Start();
    testing::TableOptions o;
    // Row 4, Dora, is deleted, so no command below may show it.
    o.deleted = {4};
    maker_.Create(
        "Staff", "Name As String*6 UseAs Key Unique\r\nDept As Num*2 UseAs Index\r\nSkipLine",
        {{"carl", "2", "\r\n"}, {"Anna", "1", "\r\n"}, {"bob", "3", "\r\n"}, {"Dora", "1", "\r\n"}},
        o);
    maker_.Create("Dept", "Id As Num*4 UseAs Key Unique\r\nTitle As String*5\r\nSkipLine",
                  {{"1", "Sales", "\r\n"}, {"2", "Legal", "\r\n"}});
    testing::TableOptions secret;
    // Vault has a read password that no test supplies, so sorting or joining with it fails with
    // status 1.
    secret.readPassword = 42;
    maker_.Create("Vault", "Name As String*6 UseAs Key Unique\r\nSkipLine", {{"x", "\r\n"}},
                  secret);
  }

  Outcome Run(std::vector<std::string> args) {
    args.insert(args.begin(), folder());
    return testing::RunCli(args, work_.path());
  }

  // Constructed from session_, a member of the base fixture, which is built before this member.
  testing::TableMaker maker_{session_};
  platform::testing::TempFolder work_;
};

TEST_F(JoinCliTest, SortedPrintsEveryLiveRowInColumnOrder) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // Names sort without regard to letter case as Anna, bob, carl; Dept values 1, 2, 3 give Anna,
  // carl, bob; a missing column or table gives status 1; a missing column word is a usage error.
  const Case cases[] = {
      {{"sorted", "Staff", "name"}, 0, "Name,Dept\nAnna,1\nbob,3\ncarl,2\n", ""},
      {{"sorted", "staff", "Dept"}, 0, "Name,Dept\nAnna,1\ncarl,2\nbob,3\n", ""},
      {{"sorted", "Staff", "Nothing"}, 1, "", "Kelmora: Nothing: field not found.\n"},
      {{"sorted", "Nowhere", "Name"}, 1, "", "kelmora-cli: no table Nowhere\n"},
      {{"sorted", "Staff"}, 2, "", ""},
  };
  for (const Case& c : cases) {
    const Outcome r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
    // A usage error's message is not compared.
    if (c.status != 2) {
      EXPECT_EQ(r.err, c.err) << c.args[1];
    }
  }
  const Outcome locked = Run({"sorted", "Vault", "Name"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.out, "");
}

TEST_F(JoinCliTest, JoinMakesTheResultTableAndAsksBeforeRewritingIt) {
  // The program prints the result table's name on standard output.
  Outcome r = Run({"join", "Staff", "Dept", "Dept", "Id", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "J_Staff_Dept\n");
  EXPECT_NE(r.err.find("Join done!"), std::string::npos) << r.err;
  // The result has its catalogue row: its page carries no warning.
  r = Run({"tables"});
  EXPECT_NE(r.out.find("J_Staff_Dept\t3\t0\t0\t\n"), std::string::npos) << r.out;

  r = Run({"read", "J_Staff_Dept", "--all"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The result is read in the order of its key, the first table's join column.
  EXPECT_EQ(r.out, "Name,Dept,s_Title\nAnna,1,Sales\ncarl,2,Legal\nbob,3,\n");

  // An existing result is rewritten only on Yes.
  r = Run({"join", "Staff", "Dept", "Dept", "Id", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Table: J_Staff_Dept already exists. Do you want to rewrite it? -> no"),
            std::string::npos)
      << r.err;
  r = Run({"--yes", "join", "Staff", "Dept", "Dept", "Id", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Run({"read", "J_Staff_Dept", "--all"});
  // With last word 2, bob, whose Dept 3 has no match in Dept, is left out, whereas with 1 it
  // stayed with an empty s_Title.
  EXPECT_EQ(r.out, "Name,Dept,s_Title\nAnna,1,Sales\ncarl,2,Legal\n");

  // 4 as the last word is refused as a usage error.
  EXPECT_EQ(Run({"join", "Staff", "Dept", "Dept", "Id", "4"}).status, 2);
  EXPECT_EQ(Run({"join", "Staff", "Dept", "Vault", "Name", "1"}).status, 1);
}

}  // namespace
}  // namespace kelmora
