#pragma once
// The flows that write rows of the catalogue: the checks of a new definition row before
// Insert stores it, and the row rebuilt from the layout in a table's key file.
#include <cstdint>
#include <string>
#include <vector>

#include "common/value.h"

namespace kelmora {

class Session;

// The width of the catalogue's Definition column, from its key file's header.
int32_t DefinitionCapacity(Session& s);

// WriteDefinition: the definition text of the layout in the header of the key file at
// keyPath (file system encoding), shown in a box. error is 1 when the text does not fit
// the catalogue's Definition column (the box says so) or the header holds no layout;
// the text must not be stored then.
struct WrittenDefinition {
  int error = 0;
  std::string text;
};
WrittenDefinition WriteDefinition(Session& s, const std::string& tableName,
                                  const std::string& keyPath);

// The checks of Insert on the catalogue page for a row (name, definition), each showing
// its own message: both filled in, a sound table or macro name, no row of that name in
// any letter case, a text that fits the Definition column, and a definition that parses
// when its table is still to be created. True when the row may be inserted.
bool CheckNewDefinitionRow(Session& s, const std::string& name, const std::string& definition);

// CatalogRowFromKeyFile: the catalogue row of tableName rebuilt from the header of the key file at
// keyPath; the row is replaced, or inserted when there is none and create is set.
// result 0 done or nothing to do, 1 the text does not fit or the row could not be
// written (shown), 99 the catalogue files are missing. values: the catalogue row written, for its
// page to show.
struct RebuiltRow {
  int result = 0;
  std::vector<Value> values;
};
RebuiltRow CatalogRowFromKeyFile(Session& s, const std::string& tableName,
                                 const std::string& keyPath, bool create);

}  // namespace kelmora
