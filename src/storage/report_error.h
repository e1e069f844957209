#pragma once
// The single place where a failed file operation becomes a message: it closes every
// file of the session and shows one box titled "Table: " and the table name.
#include <string>

namespace kelmora {

class Session;

namespace report {
inline constexpr int kRead = 1;          // a read failed
inline constexpr int kMaintenance = 2;
inline constexpr int kStartUp = 9;
inline constexpr int kDamagedKey = 50;   // the key file is damaged
inline constexpr int kDamagedIndex = 51; // an index file is damaged
}  // namespace report

// The text ReportError shows, without showing it.
std::string ErrorReportText(const Session& session, int code, int errorNumber);
void ReportError(Session& session, const std::string& tableName, int code, int errorNumber);

}  // namespace kelmora
