/*
 * Stands in for dialog boxes by taking answers from a queue and recording each box as a Call.
 * Every box reads its answer through Next, which pops the queue front. On an empty queue, Next
 * throws UnexpectedDialog under WhenEmpty::Fail; otherwise it returns no answer, which a box reads
 * as the default No or as a cancel. Record then stores the call and passes it to the sink.
 * Passwords settled by SettlePasswords bypass both the queue and the record, and Progress counts
 * reports so that a scripted cancel can fire at a chosen one.
 */
#include "common/scripted_dialogs.h"

#include "common/errors.h"
#include "common/text.h"

namespace kelmora {

void ScriptedDialogs::Record(Call call) {
  calls_.push_back(call);
  if (sink_) sink_(calls_.back());
}

std::optional<std::string> ScriptedDialogs::Next(Kind /*kind*/, const std::string& text,
                                                 const std::string& title) {
  if (!answers_.empty()) {
    std::string a = answers_.front();
    answers_.pop_front();
    return a;
  }
  if (whenEmpty_ == WhenEmpty::Fail)
    throw UnexpectedDialog("unexpected dialog: " + title + ": " + Cp1252ToUtf8(text));
  return std::nullopt;
}

void ScriptedDialogs::Message(const std::string& text, const std::string& title) {
  Record({Kind::Message, text, title, ""});
}

Answer ScriptedDialogs::Question(const std::string& text, const std::string& title, Buttons buttons,
                                 QuestionKind kind) {
  std::optional<std::string> a;
  // A queued answer still wins: yesToConfirm only answers a pure confirmation when the queue is
  // empty.
  if (answers_.empty() && yesToConfirm_ && kind == QuestionKind::Confirm) a = "yes";
  else a = Next(Kind::Question, text, title);
  Answer answer = Answer::No;  // the default button
  std::string said = "no";
  if (a) {
    // Answers are trimmed and case-folded, so " yes " reads as YES. CANCEL on a box without a
    // Cancel button falls back to No instead of throwing.
    std::string t = UpperCase(Trim(*a));
    if (t == "YES") answer = Answer::Yes, said = "yes";
    else if (t == "CANCEL" && buttons == Buttons::YesNoCancel)
      answer = Answer::Cancel, said = "cancel";
    else if (t != "NO" && t != "CANCEL")
      throw BadAnswer("the answer to a question is yes, no or cancel, not \"" + *a + "\"");
  }
  // Set only when no answer at all came, so a yes supplied by yesToConfirm is not flagged.
  Record({Kind::Question, text, title, said, !a && kind == QuestionKind::Confirm});
  return answer;
}

std::optional<std::string> ScriptedDialogs::Input(const std::string& prompt,
                                                  const std::string& title,
                                                  const std::string& /*defaultText*/) {
  auto a = Next(Kind::Input, prompt, title);
  // A scripted CANCEL, in any letter case, acts as the Cancel button and is recorded as "cancel".
  if (a && UpperCase(*a) == "CANCEL") a.reset();
  Record({Kind::Input, prompt, title, a ? *a : "cancel"});
  return a;
}

std::optional<std::string> ScriptedDialogs::Password(const std::string& prompt,
                                                     const std::string& title) {
  auto a = Next(Kind::Password, prompt, title);
  if (a && UpperCase(*a) == "CANCEL") a.reset();
  // A password is never recorded in the clear.
  Record({Kind::Password, prompt, title, a ? std::string(a->size(), '*') : "cancel"});
  return a;
}

void ScriptedDialogs::SettlePasswords(std::string reading, std::string writing) {
  settledReading_ = reading;
  settledWriting_ = writing;
  settledForm_ = PasswordTexts{std::move(reading), std::move(writing)};
}

std::optional<PasswordReply> ScriptedDialogs::AskPassword(const PasswordRequest& request) {
  auto& settled = request.entry == PasswordEntry::Reading ? settledReading_ : settledWriting_;
  // Example: after SettlePasswords("r", "w") and then ManagePasswords, the first Reading box
  // returns "r" without recording it. The exchange clears that entry, so a second Reading box
  // reads the queue.
  if (!settledForm_ && settled) return PasswordReply{*std::exchange(settled, std::nullopt), false};
  auto text = Password(request.message, request.title);
  if (!text) return std::nullopt;
  // The tick is spent only on a box that offers the change.
  const bool change = request.offerChange && tickChange_;
  if (change) tickChange_ = false;
  return PasswordReply{*text, change};
}

std::optional<PasswordTexts> ScriptedDialogs::ManagePasswords(const PasswordFormRequest& request) {
  if (settledForm_) return std::exchange(settledForm_, std::nullopt);
  PasswordTexts typed;
  if (request.showReading) {
    auto a = Password(request.message + "\r" + request.readingLabel, request.title);
    // Cancelling the reading box cancels the whole form before the writing box is asked.
    if (!a) return std::nullopt;
    typed.reading = *a;
  }
  auto a = Password(request.message + "\r" + request.writingLabel, request.title);
  if (!a) return std::nullopt;
  typed.writing = *a;
  return typed;
}

std::optional<std::string> ScriptedDialogs::ChooseFile(const std::string& title,
                                                       const std::string& /*startFolder*/,
                                                       const std::string& /*filter*/) {
  auto a = Next(Kind::ChooseFile, title, title);
  if (a && UpperCase(*a) == "CANCEL") a.reset();
  Record({Kind::ChooseFile, title, title, a ? *a : "cancel"});
  return a;
}

void ScriptedDialogs::Status(const std::string& text) {
  status_ = text;
  statusHistory_.push_back(text);
}

void ScriptedDialogs::Progress(long long done, long long total) {
  if (progressSink_) progressSink_(done, total);
  if (total <= 0) return;
  ++progressReports_;
  if (progressReports_ == cancelAt_) {
    // Cleared before the throw and also when cancel is not allowed, so one CancelAtProgress gives
    // at most one cancel.
    cancelAt_ = 0;
    if (cancelAllowed_) throw WorkCancelled();  // otherwise the button was not there
  }
}

}  // namespace kelmora
