#pragma once
// The command "Table creation/reorganization" for the catalogue row shown: a new table
// gets its empty files; an external data file is checked, maybe normalized, and indexed;
// an existing table loses its deleted rows and gets its key and index files rebuilt. In
// every case the table may be enciphered or deciphered on the way.
#include <cstdint>
#include <functional>
#include <string>

#include "common/outcome.h"

namespace kelmora {

class Session;
class TableLockSet;
struct FileHeader;

// What RewriteDataFile does to the rows besides dropping the deleted ones.
enum class CipherAction { None, Crypt, Decrypt, KeepPlain, KeepCrypted };

// Rewrites the data file held by locks without its deleted rows, enciphering every row
// with newKey (Crypt) or deciphering it with oldKey (Decrypt); the previous data file is
// kept in the folder's temp/ and the new one takes its place whole. Nothing is done when
// the cipher does not change and header counts no deleted row. Returns true when the file
// was rewritten.
bool RewriteDataFile(Session& s, TableLockSet& locks, const FileHeader& header,
                     CipherAction action, int32_t oldKey, int32_t newKey);

// CreaButt for the catalogue row (rowName, rowDefinition) as shown; the catalogue's
// writing password has been checked. showPage rebuilds the table's page once it is open
// again (the window's page; nothing for the command line). Returns kDone
// ("Creation/Reorganization done." shown), kStopped when it stopped (the reason shown, or none
// when the row is blank). File errors are reported (ReportError, code 2).
Outcome CreateTable(Session& s, const std::string& rowName, const std::string& rowDefinition,
                    const std::function<void(const std::string& table)>& showPage = {});

}  // namespace kelmora
