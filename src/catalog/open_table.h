#pragma once
// The pages of the tables. Opening a table onto a page: the layout, passwords and crypto
// key from its key-file header, the slots of its key and indexes, and a warning on the
// page when the files and the catalogue disagree. No file stays open.
#include <string>

namespace kelmora {

class Session;

// Finds or adds the table's descriptor and fills it. Returns false when the opening
// failed: the failure has been reported (ReportError), a descriptor added for the table
// is removed again and an existing one keeps its previous state.
bool OpenTable(Session& s, const std::string& tableName);

// The 1-based page of the table named name (trimmed, letter case ignored) whose data
// file exists; 0 when none.
int FindTablePage(Session& s, const std::string& name);

}  // namespace kelmora
