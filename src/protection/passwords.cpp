#include "protection/passwords.h"

#include "common/text.h"
#include "startup/startup.h"
#include "storage/session.h"

namespace kelmora {
namespace {

// The leading number of a typed password, as the comparison takes it; empty is 0.
long long LeadingNumber(const std::string& typed) {
  std::string t = Trim(typed);
  long long v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > 1000000000LL) return -1;  // longer than any password
  }
  return v;
}

}  // namespace

int CheckPassword(Session& s, char mode, int page, const std::string& catalogRowName) {
  TableDesc& t = s.Table(page);
  const std::string caption = Trim(t.TableName);
  const bool catalog = s.CatalogPage != 0 && page == s.CatalogPage;
  PasswordRequest request;
  request.title = "Password";
  request.offerChange = true;
  request.changeCaption = s.T(Msg::ChangePasswordQuestion);
  if (mode == 'R') {
    if (t.ReadPwOk == 1 || t.ReadPassword == 0) return 0;
    request.label = s.T(Msg::ReadingPasswordLabel);
    request.message = "'" + caption + s.T(Msg::IsProtectedIn) + s.T(Msg::ReadingWord);
  } else {
    if (t.WritePwOk == 1 || t.WritePassword == 0) return 0;
    if (catalog && s.OperationCode != "CREA" && FindTablePage(s, catalogRowName) == 0) return 0;
    request.label = s.T(Msg::WritingPasswordLabel);
    request.message = "'" + caption + s.T(Msg::IsProtectedIn) + s.T(Msg::WritingWord);
  }
  if (catalog) {
    request.label = s.T(Msg::PasswordLabel);
    request.message = "'" + caption + s.T(Msg::IsProtected);
  }
  auto reply = s.dialogs().AskPassword(request);
  if (!reply) return 1;
  const long long stored = mode == 'R' ? t.ReadPassword : t.WritePassword;
  if (LeadingNumber(reply->text) != stored) {
    s.dialogs().Message(s.T(Msg::WrongPassword), s.ProgramTitle());
    return 1;
  }
  (mode == 'R' ? t.ReadPwOk : t.WritePwOk) = 1;
  return 0;
}

}  // namespace kelmora
