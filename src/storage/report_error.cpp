#include "storage/report_error.h"

#include "storage/session.h"

namespace kelmora {

std::string ErrorReportText(const Session& session, ReportCode code, int errorNumber) {
  if (code == ReportCode::kDamagedKey) return session.T(Msg::FatalDeleteKey);
  if (code == ReportCode::kDamagedIndex) return session.T(Msg::FatalDeleteIndex);
  std::string text;
  if (code == ReportCode::kRead) text = session.T(Msg::ErrorInReading);
  // A file missing on a read is no damage: another user renamed or deleted the table
  // after it was opened.
  if (code == ReportCode::kRead && errorNumber == 53) text = session.T(Msg::TableFilesGone);
  if (errorNumber == 70) text = session.T(Msg::TableInUse);
  if (!text.empty()) text += "\r\r";
  text += " (" + std::to_string(errorNumber) + "  " +
          ErrorDescription(errorNumber, session.English()) + ")";
  return text;
}

void ReportError(Session& session, const std::string& tableName, ReportCode code, int errorNumber) {
  session.fs().CloseAll();
  std::string title = session.T(Msg::TableTitle) + tableName;
  std::string text = ErrorReportText(session, code, errorNumber);
  session.dialogs().Status("");
  session.dialogs().Message(text, title);
}

}  // namespace kelmora
