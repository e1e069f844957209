#pragma once
// The commands on whole tables: the buttons of the catalogue page for the row it shows
// (create or reorganize, copy and rename, delete, passwords), the crypto key of a page,
// the join of two pages, sorted reading and the integrity check. Each asks the passwords
// it needs, runs the work, reports a file error once, and says whether it went through.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.h"
#include "storage/table_desc.h"

namespace kelmora {
class Session;
}  // namespace kelmora

namespace kelmora::commands {

using ::kelmora::Outcome;

// Rebuilds the page of a table after a command changed it (the window's page; nothing
// for the command line).
using PageRebuilt = std::function<void(const std::string& table)>;

// The page's reading password, and its writing password; on the catalogue page the
// writing check concerns the row catalogRow (a row whose table has no page needs none,
// unless forCreate).
[[nodiscard]] Access MayRead(Session& s, int page);
[[nodiscard]] Access MayWrite(Session& s, int page, const std::string& catalogRow = "",
                              bool forCreate = false);

// "Table creation/reorganization" for the catalogue row (rowName, rowDefinition) shown.
Outcome CreateTable(Session& s, const std::string& rowName, const std::string& rowDefinition,
                    const PageRebuilt& rebuilt = {});

// "Delete table" for the catalogue row shown.
Outcome DropTable(Session& s, const std::string& rowName, const std::string& rowDefinition,
                  const PageRebuilt& rebuilt = {});

// "Rename/Copy table" for the catalogue row shown. option and answer, when given, settle
// the option ("1" rename, "2" copy, "3" copy into a folder, "4" copy every table into a
// folder) and its new name or folder instead of input boxes.
struct CopyChoice {
  std::optional<std::string> option;
  std::optional<std::string> answer;
};
Outcome CopyTable(Session& s, const std::string& rowName, const std::string& rowDefinition,
                  const CopyChoice& choice = {}, const PageRebuilt& rebuilt = {});

// Option 4 whatever row is shown: every table into destination; only the catalogue's
// writing password is asked.
Outcome CopyAllTables(Session& s, const std::string& destination);

// The password management for the catalogue row shown.
Outcome ManagePasswords(Session& s, const std::string& rowName, const std::string& rowDefinition);

// The crypto key of page's table, shown in a box (0 when it is not encrypted), after the
// reading password; nullopt when that was refused.
std::optional<int32_t> ShowCryptoKey(Session& s, int page);

// Joins page first on column1 with page second on column2 into a new table, as the join
// dialog does (type settles the join type "1" to "3" instead of asking); the page of the
// result, or 0 when it stopped. previous is the result table of an earlier join, which a
// later one may rewrite.
int Join(Session& s, int first, const std::string& column1, int second, const std::string& column2,
         std::string& previous, const std::string* type = nullptr, const PageRebuilt& rebuilt = {});

// Hands every live row of page's table to row (its plain bytes) in the order of any
// column, through a sorted copy; the reading password is asked first, and a column the
// table does not have is said ("... field not found.").
Outcome ReadSorted(Session& s, int page, const std::string& column,
                   const std::function<void(std::string_view row)>& row);

// The value list of a field: the distinct values of column (0-based) of page's table in
// that column's order, each as the field editor shows it, with progress; nullopt when the
// reading password was refused or a file failed (reported).
std::optional<std::vector<std::string>> ValueList(Session& s, int page, size_t column);

// The integrity check of the files of table (found by its files, whether or not it has a
// page): one line per problem, none when it is sound; nullopt when it could not be
// examined (a file held by another user, reported).
std::optional<std::vector<std::string>> CheckTable(Session& s, const std::string& table);

}  // namespace kelmora::commands
