#include "common/scripted_dialogs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelmora {
namespace {

using Kind = ScriptedDialogs::Kind;
using WhenEmpty = ScriptedDialogs::WhenEmpty;

TEST(ScriptedDialogs, QueuedAnswersInOrder) {
  ScriptedDialogs d(WhenEmpty::Fail);
  d.Queue("yes");
  d.Queue("No");
  d.Queue(" CANCEL ");
  d.Queue("hello");
  d.Queue("/tmp/x.txt");
  d.Queue("cancel");
  EXPECT_EQ(d.Question("Q1", "T1", Buttons::YesNo, QuestionKind::Choice), Answer::Yes);
  d.Message("note", "T");  // a message box takes no answer
  EXPECT_EQ(d.Question("Q2", "T2", Buttons::YesNo, QuestionKind::Confirm), Answer::No);
  EXPECT_EQ(d.Question("Q3", "T3", Buttons::YesNoCancel, QuestionKind::Choice), Answer::Cancel);
  EXPECT_EQ(d.Input("Name?", "T4", "def"), std::optional<std::string>("hello"));
  EXPECT_EQ(d.ChooseFile("Pick", "/tmp", "*.txt"), std::optional<std::string>("/tmp/x.txt"));
  EXPECT_EQ(d.Input("Again?", "T5", ""), std::nullopt);
  EXPECT_EQ(d.pendingAnswers(), 0u);

  const auto& calls = d.calls();
  ASSERT_EQ(calls.size(), 7u);
  const std::vector<std::pair<Kind, std::string>> expected = {
      {Kind::Question, "yes"}, {Kind::Message, ""},         {Kind::Question, "no"},
      {Kind::Question, "cancel"}, {Kind::Input, "hello"}, {Kind::ChooseFile, "/tmp/x.txt"},
      {Kind::Input, "cancel"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(calls[i].kind, expected[i].first) << i;
    EXPECT_EQ(calls[i].answer, expected[i].second) << i;
  }
  EXPECT_EQ(calls[0].text, "Q1");
  EXPECT_EQ(calls[0].title, "T1");
  EXPECT_EQ(calls[1].text, "note");
  EXPECT_EQ(calls[4].text, "Name?");
}

TEST(ScriptedDialogs, FailModeThrowsOnUnexpectedQuestionOrBox) {
  ScriptedDialogs d(WhenEmpty::Fail);
  EXPECT_THROW(d.Question("Sure?", "T", Buttons::YesNo, QuestionKind::Choice),
               ScriptedDialogs::UnexpectedDialog);
  EXPECT_THROW(d.Input("Name?", "T", ""), ScriptedDialogs::UnexpectedDialog);
  EXPECT_THROW(d.Password("Password?", "T"), ScriptedDialogs::UnexpectedDialog);
  EXPECT_THROW(d.ChooseFile("Pick", "/", ""), ScriptedDialogs::UnexpectedDialog);
  EXPECT_NO_THROW(d.Message("just a note", "T"));
}

TEST(ScriptedDialogs, DefaultModeTakesNoAndCancelsBoxes) {
  ScriptedDialogs d(WhenEmpty::Default);
  EXPECT_EQ(d.Question("a", "T", Buttons::YesNo, QuestionKind::Confirm), Answer::No);
  EXPECT_EQ(d.Question("b", "T", Buttons::YesNoCancel, QuestionKind::Choice), Answer::No);
  EXPECT_EQ(d.Input("c", "T", "default"), std::nullopt);
  EXPECT_EQ(d.Password("d", "T"), std::nullopt);
  EXPECT_EQ(d.ChooseFile("e", "/", ""), std::nullopt);
  ASSERT_EQ(d.calls().size(), 5u);
  EXPECT_EQ(d.calls()[0].answer, "no");
  EXPECT_EQ(d.calls()[2].answer, "cancel");
  EXPECT_EQ(d.calls()[3].answer, "cancel");

  d.SetYesToConfirm(true);
  EXPECT_EQ(d.Question("f", "T", Buttons::YesNo, QuestionKind::Confirm), Answer::Yes);
  EXPECT_EQ(d.Question("g", "T", Buttons::YesNoCancel, QuestionKind::Choice), Answer::No);
  EXPECT_EQ(d.calls()[5].answer, "yes");
  EXPECT_EQ(d.calls()[6].answer, "no");
  // A queued answer still comes first.
  d.Queue("no");
  EXPECT_EQ(d.Question("h", "T", Buttons::YesNo, QuestionKind::Confirm), Answer::No);
}

TEST(ScriptedDialogs, QuestionAnsweredWithSomethingElseThrows) {
  ScriptedDialogs d(WhenEmpty::Default);
  d.Queue("maybe");
  EXPECT_THROW(d.Question("Sure?", "T", Buttons::YesNoCancel, QuestionKind::Choice),
               ScriptedDialogs::BadAnswer);
  d.Queue("");
  EXPECT_THROW(d.Question("Sure?", "T", Buttons::YesNo, QuestionKind::Choice),
               ScriptedDialogs::BadAnswer);
}

TEST(ScriptedDialogs, PasswordRecordedMasked) {
  ScriptedDialogs d(WhenEmpty::Fail);
  std::vector<std::string> sunk;
  d.SetSink([&](const ScriptedDialogs::Call& c) { sunk.push_back(c.answer); });
  d.Queue("s3cret");
  EXPECT_EQ(d.Password("Password?", "Lock"), std::optional<std::string>("s3cret"));
  ASSERT_EQ(d.calls().size(), 1u);
  EXPECT_EQ(d.calls()[0].kind, Kind::Password);
  EXPECT_EQ(d.calls()[0].answer, "******");
  EXPECT_EQ(sunk, std::vector<std::string>{"******"});
  auto taken = d.TakeCalls();
  EXPECT_EQ(taken.size(), 1u);
  EXPECT_TRUE(d.calls().empty());
}

TEST(ScriptedDialogs, StatusHistory) {
  ScriptedDialogs d;
  d.Status("Wait");
  d.Status("");
  EXPECT_EQ(d.status(), "");
  EXPECT_EQ(d.statusHistory(), (std::vector<std::string>{"Wait", ""}));
}

}  // namespace
}  // namespace kelmora
