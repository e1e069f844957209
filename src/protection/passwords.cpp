/*
 * Checks a table's reading or writing password before a command uses it. A wrong or cancelled
 * entry refuses access, and a right one sets the page's given flag, so later checks pass without
 * asking. When the user asks for it, the password is then changed through ChangePasswords.
 */
#include "protection/passwords.h"

#include <cstdlib>

#include "catalog/open_table.h"
#include "common/text.h"
#include "protection/password_management.h"
#include "storage/session.h"

namespace kelmora {
namespace {

// The number a typed password stands for: its leading numeric part (sign, digits, a
// decimal part, an exponent), so that "123abc" is 123 but "123.5" is not 123; empty is 0.
double LeadingNumber(const std::string& typed) {
  // "12.5e3x" gives 12500. "1e" gives 1, because an exponent counts only with digits. "-", "." and
  // "abc" give 0.
  const std::string t = Trim(typed);
  size_t i = 0;
  auto digits = [&] {
    size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool any = digits();
  if (i < t.size() && t[i] == '.') {
    ++i;
    any = digits() || any;
  }
  // A text with no digits counts as 0.
  if (!any) return 0;
  size_t end = i;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits()) end = i;
  }
  // strtod reads only the part checked above.
  return std::strtod(t.substr(0, end).c_str(), nullptr);
}

}  // namespace

Access CheckPassword(Session& s, char mode, int page, const std::string& catalogRowName, bool forCreate) {
  TableDesc& t = s.Table(page);
  const std::string caption = Trim(t.TableName);
  // CatalogPage 0 means no catalogue page, so page 0 is never treated as it.
  const bool catalog = s.CatalogPage != 0 && page == s.CatalogPage;
  PasswordRequest request;
  request.title = "Password";
  request.offerChange = true;
  request.changeCaption = s.T(Msg::ChangePasswordQuestion);
  if (mode == 'R') {
    if (t.Passwords.ReadGiven || t.Passwords.Read == 0) return Access::kGranted;
    request.entry = PasswordEntry::Reading;
    request.label = s.T(Msg::ReadingPasswordLabel);
    request.message = "'" + caption + s.T(Msg::IsProtectedIn) + s.T(Msg::ReadingWord);
  } else {
    if (t.Passwords.WriteGiven || t.Passwords.Write == 0) return Access::kGranted;
    if (catalog && !forCreate && FindTablePage(s, catalogRowName) == 0) return Access::kGranted;
    request.entry = PasswordEntry::Writing;
    request.label = s.T(Msg::WritingPasswordLabel);
    request.message = "'" + caption + s.T(Msg::IsProtectedIn) + s.T(Msg::WritingWord);
  }
  // The catalogue has one password, so a single label and message replace the ones set above.
  if (catalog) {
    request.label = s.T(Msg::PasswordLabel);
    request.message = "'" + caption + s.T(Msg::IsProtected);
  }
  auto reply = s.dialogs().AskPassword(request);
  if (!reply) return Access::kRefused;
  // The stored integer converts exactly to double. "123.0" and "0123" match 123, but "123.5" does
  // not.
  const double stored = mode == 'R' ? t.Passwords.Read : t.Passwords.Write;
  if (LeadingNumber(reply->text) != stored) {
    s.dialogs().Message(s.T(Msg::WrongPassword), s.ProgramTitle());
    return Access::kRefused;
  }
  (mode == 'R' ? t.Passwords.ReadGiven : t.Passwords.WriteGiven) = true;
  // The change asked for follows; cancelling it stops the command.
  if (reply->change && ChangePasswords(s, mode, caption, page) != Outcome::kDone)
    return Access::kRefused;
  // Reached after a right password, whether or not a change was asked and completed.
  return Access::kGranted;
}

}  // namespace kelmora
