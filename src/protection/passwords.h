#pragma once
// Reading and writing passwords of a table: a number of up to six digits, 0 for none.
// Once the right one has been typed, the table stays open for that kind of access for
// the rest of the session.
#include <string>

#include "storage/table_desc.h"

namespace kelmora {

class Session;

// Asks for the page's reading ('R') or writing ('W') password unless it is unset or was
// already given. kRefused when the command must stop (cancel, or a wrong password,
// reported). On the catalogue page, a writing check for the row of
// a table that has no page is granted at once (unless forCreate: the create command);
// catalogRowName is the Name of the catalogue row shown. When the user ticked the change
// box, the change of that password follows (ChangePasswords); cancelling it refuses access.
[[nodiscard]] Access CheckPassword(Session& s, char mode, int page, const std::string& catalogRowName = "",
                  bool forCreate = false);

}  // namespace kelmora
