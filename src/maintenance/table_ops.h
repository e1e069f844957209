#pragma once
// Whole tables as groups of files: deleting a table, giving it a new name, copying it
// under a new name, and copying one table or every table into another folder. Every file
// of a table is locked before the first one changes, so a file in use elsewhere (error
// 70) leaves the table as it was; copies are written beside their target and renamed
// into place. The commands of the catalogue page run these for the row shown, after its
// writing password was checked.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/outcome.h"

namespace kelmora {

class Session;

// Rebuilds the page of a table after a command changed it (the window's page; nothing
// for the command line).
using ShowPageHook = std::function<void(const std::string& table)>;

// A table name acceptable for new files: at most 30 characters, each a name character
// (printable, none of blank . , ! @ & $ # ^ / \ : * ? < > | + - ( ) "). Otherwise shows
// why and returns false.
bool AcceptTableName(Session& s, const std::string& name);

// True when fileName (Windows-1252) is a file a copy into another folder takes: for a
// table, its data, key or index files (letter case ignored); for every table (table
// empty), any data, key or index file; never a file left by an interrupted rewrite.
bool SelectedForCopy(std::string_view fileName, std::string_view table);

// CancButt for the row shown. kDone when the table was deleted.
Outcome DeleteTableCommand(Session& s, const std::string& rowName, const std::string& rowDefinition,
                           const ShowPageHook& showPage = {});
// Asks to confirm, deletes every file of the table of page and retires its page (its
// descriptor keeps only the name and the warning "Table deleted."). kDone or kStopped.
Outcome DropTableOfPage(Session& s, const std::string& name, int page,
                        const ShowPageHook& showPage = {});

// Answers the command line gives as arguments instead of input boxes.
struct CopySettled {
  std::optional<std::string> option;  // "1" to "4"
  std::optional<std::string> answer;  // the new name (1, 2) or the destination folder (3, 4)
};

// CopyButt for the row shown: asks for the option, then renames, copies or copies into
// another folder. kDone or kStopped.
Outcome CopyTableCommand(Session& s, const std::string& rowName, const std::string& rowDefinition,
                         const CopySettled& settled = {}, const ShowPageHook& showPage = {});

// Renames (option 1) or copies (option 2) the table of page to a new name asked for (or
// settled). With fromCatalog, the catalogue row follows a rename, and shownDefinition
// must be the stored one. kDone or kStopped.
Outcome RenameOrCopyTable(Session& s, const std::string& name, int page, int option,
                          bool fromCatalog, const std::string& shownDefinition,
                          const std::optional<std::string>& settledName,
                          const ShowPageHook& showPage = {});

// Copies the files of table (every table when empty) into destination (file system
// encoding, ending with "/"), asking first when files of those names are there already.
// kDone or kStopped. File errors propagate as RuntimeError.
Outcome CopyTablesTo(Session& s, const std::string& table, const std::string& destination);

// Options 3 and 4 after the option was chosen: asks for the destination folder (or takes
// settledFolder), copies and reports. kDone or kStopped. File errors propagate.
Outcome CopyToFolder(Session& s, const std::string& table,
                     const std::optional<std::string>& settledFolder);

}  // namespace kelmora
