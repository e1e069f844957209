#pragma once
// The single place where a failed file operation becomes a message: it closes every
// file of the session and shows one box titled "Table: " and the table name.
#include <string>

namespace kelmora {

class Session;

// What was being done when a file operation failed; it chooses the report's words.
enum class ReportCode : int {
  kOpen = 0,  // opening a table failed
  kRead = 1,  // a read failed
  kMaintenance = 2,
  kStartUp = 9,
  kDamagedKey = 50,    // the key file is damaged
  kDamagedIndex = 51,  // an index file is damaged
};

// The text ReportError shows, without showing it.
std::string ErrorReportText(const Session& session, ReportCode code, int errorNumber);
void ReportError(Session& session, const std::string& tableName, ReportCode code, int errorNumber);

}  // namespace kelmora
