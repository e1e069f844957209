/*
 * Lets the user change a table's reading and writing passwords and writes them into the headers of
 * its files. ProtectTable shows both passwords in a form and checks what was typed. It then passes
 * the texts to ChangePasswords, which runs ChangeOne for each password and reports what changed.
 * ChangeOne asks each new value a second time and calls StorePassword. StorePassword opens every
 * existing file before writing any, syncs them all, and updates the page descriptor last. The
 * catalogue has only the writing password.
 */
#include "protection/password_management.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "catalog/open_table.h"
#include "common/errors.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "storage/report_error.h"
#include "storage/session.h"
#include "storage/table_files.h"

namespace kelmora {
namespace {

// 0-based places of the two passwords in a key-file header: after the format mark
// (1 byte), six 32-bit counts and lengths (24), KeyUnique (2), SkipLineFlag (1),
// DecimalSeparator (1) and ColumnCount (2).
constexpr uint64_t kReadPasswordOffset = 31;
// The reading password fills three bytes, 31 to 33, since EncodeThreeByte gives three bytes, so
// the writing password starts right after them.
constexpr uint64_t kWritePasswordOffset = 34;

// The largest six-digit value, the same limit IsValidPassword sets on typed text.
constexpr int32_t kMaxPassword = 999999;

bool IsCatalog(const Session& s, const std::string& name) { return EqualText(Trim(name), s.CatalogName); }

// How a stored password appears in an entry: empty for none.
std::string Shown(int32_t password) { return password == 0 ? "" : std::to_string(password); }

std::string FormTitle(const Session& s, const std::string& name) {
  return "Password " + s.T(Msg::TableTitle) + name;
}

// "changed.", "added.", "removed." or "" for a password that stayed the same.
std::string OutcomeWord(const Session& s, int32_t before, int32_t after) {
  // Checked in this order: same, then from none (added), then to none (removed), else changed.
  if (before == after) return "";
  if (before == 0) return s.T(Msg::PasswordAdded);
  if (after == 0) return s.T(Msg::PasswordRemoved);
  return s.T(Msg::PasswordChanged);
}

// Asks a new value for one password, twice, and stores it. kDone when stored or left
// as it was, kStopped when the user cancelled or a file refused (reported).
Outcome ChangeOne(Session& s, PasswordRequest request, const std::string& name, int page,
                  std::optional<std::string> typed) {
  // request is a copy, so the ask lambda can change its message and text freely.
  TableDesc& t = s.Table(page);
  const bool reading = request.entry == PasswordEntry::Reading;
  const int32_t stored = reading ? t.Passwords.Read : t.Passwords.Write;
  auto ask = [&](Msg message, const std::string& text) -> std::optional<std::string> {
    request.message = s.T(message);
    request.text = text;
    auto reply = s.dialogs().AskPassword(request);
    if (!reply) return std::nullopt;
    return reply->text;
  };
  // A value already typed in the management form skips the first question; otherwise the box
  // starts with the current password.
  if (!typed) typed = ask(Msg::PasswordUpdate, Shown(stored));
  while (typed) {
    const std::string value = Trim(*typed);
    // The invalid text is offered again so that the user can correct it.
    if (!IsValidPassword(value)) {
      s.dialogs().Message(s.T(Msg::WrongPassword) + "\r" + s.T(Msg::MaxSixNumeric), s.ProgramTitle());
      typed = ask(Msg::PasswordUpdate, *typed);
      continue;
    }
    const int32_t number = PasswordValue(value);
    // An unchanged value is neither confirmed nor written; for example, no password and an empty
    // entry.
    if (number == stored) return Outcome::kDone;
    auto again = ask(Msg::RefillForControl, "");
    if (!again) return Outcome::kStopped;
    // The confirmation is compared as trimmed text, not as numbers, so "0123" and "123" differ
    // even though both are 123.
    if (Trim(*again) != value) {
      s.dialogs().Message(s.T(Msg::ConfirmationDiffers), s.ProgramTitle());
      // On a mismatch both entries are asked again, starting from an empty box.
      typed = ask(Msg::PasswordUpdate, "");
      continue;
    }
    try {
      StorePassword(s, number, name, page, reading ? 'R' : 'W');
    } catch (const RuntimeError& e) {
      ReportError(s, name, ReportCode::kMaintenance, e.number());
      return Outcome::kStopped;
    }
    return Outcome::kDone;
  }
  // Reached only when the user cancels a question.
  return Outcome::kStopped;
}

}  // namespace

// "+5", "-1" and "1234567" are refused; an empty text or blanks alone are accepted as no password.
bool IsValidPassword(const std::string& typed) {
  const std::string t = Trim(typed);
  if (t.size() > 6) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

int32_t PasswordValue(const std::string& typed) {
  const std::string t = Trim(typed);
  // Six digits at most always fit in int32_t.
  return t.empty() ? 0 : static_cast<int32_t>(std::stol(t));
}

Outcome ProtectTable(Session& s, const std::string& rowName, const std::string& rowDefinition) {
  const std::string name = Trim(rowName);
  if (name.empty() || Trim(rowDefinition).empty()) return Outcome::kStopped;
  const int page = FindTablePage(s, name);
  // Page 0 means the table is not open. A table whose page carries a warning is refused as well.
  if (page == 0 || !s.Table(page).PageWarning.empty()) {
    s.dialogs().Message(name + s.T(Msg::CannotProtect), s.T(Msg::TableTitle) + name);
    return Outcome::kStopped;
  }
  const TableDesc& t = s.Table(page);
  const bool catalog = IsCatalog(s, name);
  PasswordFormRequest form;
  form.title = FormTitle(s, name);
  form.message = s.T(Msg::PasswordUpdate);
  form.readingLabel = s.T(Msg::ReadingPasswordLabel);
  form.writingLabel = s.T(catalog ? Msg::PasswordLabel : Msg::WritingPasswordLabel);
  // For the catalogue, the reading field is hidden and empty and focus starts on writing.
  form.showReading = !catalog;
  form.reading = catalog ? "" : Shown(t.Passwords.Read);
  form.writing = Shown(t.Passwords.Write);
  form.focus = catalog ? PasswordEntry::Writing : PasswordEntry::Reading;
  for (;;) {
    auto typed = s.dialogs().ManagePasswords(form);
    if (!typed) return Outcome::kStopped;
    // What was typed is kept in the form so that it is shown again after an error.
    form.reading = typed->reading;
    form.writing = typed->writing;
    if (!catalog && !IsValidPassword(typed->reading)) {
      s.dialogs().Message(s.T(Msg::ErrorInReadingPassword) + "\r" + s.T(Msg::MaxSixNumeric),
                          s.ProgramTitle());
      form.focus = PasswordEntry::Reading;
      continue;
    }
    if (!IsValidPassword(typed->writing)) {
      s.dialogs().Message(s.T(Msg::ErrorInWritingPassword) + "\r" + s.T(Msg::MaxSixNumeric),
                          s.ProgramTitle());
      form.focus = PasswordEntry::Writing;
      continue;
    }
    if (catalog) typed->reading.clear();
    // The typed texts are passed on, so ChangeOne asks only for the confirmation.
    return ChangePasswords(s, 'C', name, page, *typed);
  }
}

Outcome ChangePasswords(Session& s, char mode, const std::string& name, int page,
                        const PasswordTexts& typed) {
  TableDesc& t = s.Table(page);
  // The old values are kept so that only real differences are reported afterwards.
  const int32_t oldRead = t.Passwords.Read, oldWrite = t.Passwords.Write;
  const bool catalog = IsCatalog(s, name);

  PasswordRequest request;
  request.title = mode == 'C' ? FormTitle(s, name) : "Password";
  auto readingRequest = [&] {
    PasswordRequest r = request;
    r.entry = PasswordEntry::Reading;
    r.label = s.T(Msg::ReadingPasswordLabel);
    return r;
  };
  auto writingRequest = [&] {
    PasswordRequest r = request;
    r.entry = PasswordEntry::Writing;
    r.label = s.T(catalog ? Msg::PasswordLabel : Msg::WritingPasswordLabel);
    return r;
  };

  Outcome result = Outcome::kDone;
  if (mode == 'C') {
    // The writing password is handled only when the reading one ended in kDone, so a cancel there
    // leaves writing untouched.
    if (!catalog) result = ChangeOne(s, readingRequest(), name, page, typed.reading);
    if (result == Outcome::kDone)
      result = ChangeOne(s, writingRequest(), name, page, typed.writing);
  } else {
    result = ChangeOne(s, mode == 'R' ? readingRequest() : writingRequest(), name, page, std::nullopt);
  }

  // What was stored is reported even when a later step stopped.
  const std::string readWord = OutcomeWord(s, oldRead, t.Passwords.Read);
  // The descriptor changes only after a complete store, so these words show what really reached
  // the files.
  const std::string writeWord = OutcomeWord(s, oldWrite, t.Passwords.Write);
  std::string message;
  if (!readWord.empty()) message = s.T(Msg::ReadingPasswordHasBeen) + readWord;
  if (!writeWord.empty()) {
    if (!message.empty()) message += "\n";
    message += s.T(catalog ? Msg::PasswordHasBeen : Msg::WritingPasswordHasBeen) + writeWord;
  }
  if (!message.empty()) s.dialogs().Message(message, FormTitle(s, name));
  return result;
}

void StorePassword(Session& s, int32_t value, const std::string& name, int page, char mode) {
  if (value < 0 || value > kMaxPassword)
    throw RuntimeError(err::kOverflow, "password out of range: " + std::to_string(value));
  const std::array<uint8_t, 3> bytes = EncodeThreeByte(value);
  const uint64_t offset = mode == 'R' ? kReadPasswordOffset : kWritePasswordOffset;
  TableDesc& t = s.Table(page);

  // Every file is locked before the first is written.
  std::vector<std::unique_ptr<platform::File>> files;
  // IndexCount + 1 names are tried; for example, two indexes give k = 0, 1 and 2. Files that do
  // not exist are skipped.
  for (int k = 0; k <= t.Layout.IndexCount; ++k) {
    const std::string path = s.TablePath(IndexFileName(name, k));
    if (!s.fs().FileExists(path)) continue;
    // An Open that throws leaves the loop before any write, so no file changes.
    files.push_back(s.fs().Open(path, platform::OpenMode::kReadWrite));
  }
  // Files too short for a fixed header are skipped. The descriptor is set only after every write
  // and sync, so a throw from either leaves it at the old value.
  for (auto& f : files) {
    if (f->Size() < kHeaderFixedLength) continue;  // no header to hold it
    f->WriteAt(offset, bytes.data(), bytes.size());
  }
  // On the disk before the command says done.
  for (auto& f : files) f->Sync();
  (mode == 'R' ? t.Passwords.Read : t.Passwords.Write) = value;
}

}  // namespace kelmora
