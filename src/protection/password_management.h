#pragma once
// Changing the passwords of a table: the password management of the catalogue page,
// the change that may follow a password check, and the storing of a password in the
// headers of the table's key and index files.
#include <cstdint>
#include <string>

#include "common/dialogs.h"
#include "common/outcome.h"

namespace kelmora {

class Session;

// A new password as typed is acceptable: after trimming, empty (no password) or at most
// six digits.
bool IsValidPassword(const std::string& typed);
// The number an acceptable password stands for; empty is 0.
int32_t PasswordValue(const std::string& typed);

// The password management (Protctn) for the table of the catalogue row shown (its Name and
// Definition fields): shows both passwords of the table, lets the user change them and
// stores what changed. kDone when it went through (whether or not anything changed),
// kStopped when it stopped: no such table, cancelled, a file refused.
Outcome ProtectTable(Session& s, const std::string& rowName, const std::string& rowDefinition);

// Changes passwords of the table name on page. mode 'R' or 'W': the password just checked,
// asked in the password box; 'C': both, as typed into the management form (typed), or
// only the writing one for the catalogue. Every new value is asked a second time for
// control before it is stored; the outcome is reported when something changed. kStopped
// when the user cancelled or a file refused.
Outcome ChangePasswords(Session& s, char mode, const std::string& name, int page,
                        const PasswordTexts& typed = {});

// Stores value as the reading ('R') or writing ('W') password of the table name in the
// key file and every index file of it that exists, and in the page's descriptor (the
// unlocked flags stay as they are). All files are locked before any is written: a file
// in use (error 70) leaves every file unchanged. Raises RuntimeError.
void StorePassword(Session& s, int32_t value, const std::string& name, int page, char mode);

}  // namespace kelmora
