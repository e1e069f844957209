/*
 * Builds the result for a damaged table and shows the message boxes for a damaged table or a
 * missing index, with texts in the session's language.
 */
#include "storage/row_status.h"

#include "common/messages.h"
#include "storage/session.h"

namespace kelmora {

RowResult DamagedTableResult(const Session& s) {
  RowResult r;
  r.status = RowStatus::kDamaged;
  r.message = s.T(Msg::FatalError);
  return r;
}

void ReportDamagedTable(Session& s, const std::string& tableName) {
  // The two messages share one box, joined by a carriage return.
  s.dialogs().Message(s.T(Msg::FatalError) + "\r" + s.T(Msg::ReorganizeTable),
                      s.T(Msg::TableTitle) + tableName);
}

void ReportRowResult(Session& s, const std::string& tableName, const RowResult& r) {
  // Every other status shows no box.
  if (r.status == RowStatus::kDamaged) ReportDamagedTable(s, tableName);
  else if (r.status == RowStatus::kNoSuchIndex)
    s.dialogs().Message(s.T(Msg::IndexNotFound), s.ProgramTitle());
}

}  // namespace kelmora
