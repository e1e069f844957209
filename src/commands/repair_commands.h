#pragma once
// The repairs a page offers when its table's files and the catalogue disagree (a right
// click on the page): delete the table, rename it, rebuild its catalogue row from the
// layout its key file keeps; and the catalogue's own files made again when they are lost.
#include <optional>
#include <string>
#include <vector>

#include "commands/table_commands.h"
#include "common/value.h"

namespace kelmora::commands {

// What a repair did: the catalogue row it wrote (for the catalogue's page to show), none
// for the other repairs.
struct [[nodiscard]] RepairOutcome {
  Outcome outcome = Outcome::kStopped;
  std::vector<Value> catalogRow;
};

// The repair and the new name of a rename, when given, settle them instead of input boxes.
struct RepairChoice {
  std::optional<std::string> option;
  std::optional<std::string> newName;
};

// Asks which repair the page's table needs ("1" delete, "2" rename, "3" rebuild its
// catalogue row) and makes it. A table without a warning needs none.
RepairOutcome RepairTable(Session& s, int page, const PageRebuilt& rebuilt = {},
                          const RepairChoice& choice = {});

// The catalogue's files made again: a lost data file by a new, empty catalogue; a lost key
// file rebuilt from the data file (the definition length is asked when the rows do not
// tell it). Every page then opens again against the catalogue.
Outcome RestoreCatalog(Session& s, int page, const PageRebuilt& rebuilt = {});

}  // namespace kelmora::commands
