#pragma once
// Finds every table of the data folder (a file whose name contains "_DATA.TXT"), opens
// each onto a page, and orders the pages by table name with the catalogue last.
#include <string>

namespace kelmora {

class Session;

// Fills OpenTables and CatalogPage. Returns false when the program must end: the folder
// cannot be listed or holds no table (the message has been shown).
bool DiscoverTables(Session& s, const std::string& folder);

}  // namespace kelmora
