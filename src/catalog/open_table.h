#pragma once
// The pages of the tables. Opening a table onto a page: the layout, passwords and crypto
// key from its key-file header, the slots of its key and indexes, and a warning on the
// page when the files and the catalogue disagree. No file stays open.
#include <string>

namespace kelmora {

class Session;
class CatalogSnapshot;

// What the opening of many tables one after the other (the start-up's discovery) shares.
struct OpeningPass {
  const CatalogSnapshot* catalog = nullptr;  // the catalogue read once; null: read for this table
  bool newPage = false;                      // the caller knows the table has no page yet
};

// Finds or adds the table's descriptor and fills it. Returns false when the opening
// failed: the failure has been reported (ReportError), a descriptor added for the table
// is removed again and an existing one keeps its previous state.
bool OpenTable(Session& s, const std::string& tableName, const OpeningPass& pass = {});

// The 1-based page of the table named name (trimmed, letter case ignored) whose data
// file exists; 0 when none.
int FindTablePage(Session& s, const std::string& name);

}  // namespace kelmora
