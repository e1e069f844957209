#pragma once
// What a page holds between the commands these tests make on a session: the values it
// shows and the last result (status and message). The row operations take and return
// them explicitly; the tests keep them here, one per session, as the window keeps them
// in its editors.
#include <map>

#include "storage/session.h"
#include "storage/table_cursor.h"

namespace kelmora::testing {

inline std::map<const Session*, RowResult>& ShownRows() {
  static std::map<const Session*, RowResult> rows;
  return rows;
}
// The page state of s; a session made anew starts with an empty one (SessionTest resets it).
inline RowResult& Shown(const Session& s) { return ShownRows()[&s]; }

}  // namespace kelmora::testing
