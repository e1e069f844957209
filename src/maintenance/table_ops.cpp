#include "maintenance/table_ops.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/open_table.h"
#include "common/errors.h"
#include "common/text.h"
#include "definitions/parser.h"
#include "platform/file_system.h"
#include "storage/change_lists.h"
#include "storage/report_error.h"
#include "storage/rewrite.h"
#include "storage/row_write.h"
#include "storage/session.h"
#include "storage/table_cursor.h"
#include "storage/table_files.h"
#include "storage/table_locks.h"

namespace kelmora {
namespace {

using platform::File;
using platform::OpenMode;

constexpr size_t kMaxTableName = 30;

// Copies the whole of a held file to target: written beside it and renamed into place,
// a file already there write-locked first (or taken from previous, when held there).
// Returns the new file's handle, still write-locked.
std::unique_ptr<File> CopyHeldTo(platform::FileSystem& fs, File& from, const std::string& target,
                                 File* previous = nullptr) {
  std::unique_ptr<File> opened;
  if (previous == nullptr && fs.FileExists(target)) {
    opened = fs.Open(target, OpenMode::kReadWrite);
    previous = opened.get();
  }
  FileRewrite rewrite(fs, target);
  constexpr size_t kChunk = 4 << 20;
  for (uint64_t at = 0;;) {
    const std::string bytes = from.ReadString(at, kChunk);
    if (bytes.empty()) break;
    rewrite.file().WriteString(at, bytes);
    at += bytes.size();
  }
  return rewrite.Commit(previous);
}

// The files of a table a rename or copy carries: data, key and every index file held.
std::vector<int> HeldFiles(TableLockSet& locks) {
  std::vector<int> out;
  for (int n = kDataFileNumber; n <= kMaxIndexes; ++n)
    if (locks.File(n) != nullptr) out.push_back(n);
  return out;
}

// Moves the catalogue row of name to newName through the row update; shows why when it
// is refused. Returns true when the row now carries newName.
bool RenameCatalogRow(Session& s, const std::string& name, const std::string& newName) {
  const int cp = s.PageOf(s.CatalogName);
  if (cp == 0) return false;
  TableDesc& catalog = s.Table(cp);
  if (catalog.Layout.Columns.empty()) return false;
  const ColumnRecord& nameColumn = catalog.Layout.Columns[0];
  const std::string title = s.T(Msg::TableTitle) + s.CatalogName;
  RowResult found = TableCursor(s, s.CatalogName, Trim(catalog.Positions[0].Column()))
                        .Seek(Value(PadRight(name, static_cast<size_t>(nameColumn.Length))));
  if (found.status != RowStatus::kOk || found.values.empty()) {
    s.dialogs().Message(found.message, title);
    return false;
  }
  std::vector<Value> values = found.values;
  values[0] = Value(newName);
  const RowResult updated = UpdateRow(s, s.CatalogName, std::move(values));
  if (updated.status != RowStatus::kOk) {
    s.dialogs().Message(updated.message, title);
    return false;
  }
  return true;
}

std::string OptionPrompt(const Session& s) {
  return s.T(Msg::SelectOption) + "\r" + s.T(Msg::OptionRename) + "\r" + s.T(Msg::OptionCopy) +
         "\r" + s.T(Msg::OptionCopyTo) + "\r" + s.T(Msg::OptionCopyAll) + "\r" + s.T(Msg::OptionFill);
}

}  // namespace

bool AcceptTableName(Session& s, const std::string& name) {
  if (name.size() > kMaxTableName) {
    s.dialogs().Message(s.T(Msg::TableNameTooLong), s.ProgramTitle());
    return false;
  }
  for (char c : name) {
    if (!IsTableNameChar(c)) {
      s.dialogs().Message(s.T(Msg::CharacterWord) + std::string(1, c) + s.T(Msg::WrongWord),
                          s.ProgramTitle());
      return false;
    }
  }
  return true;
}

bool SelectedForCopy(std::string_view fileName, std::string_view table) {
  if (IsRewriteFileName(fileName)) return false;
  // Any table's file, or the files of this table only: table "Ab" never takes the files of
  // table "Ab_Index".
  const std::optional<TableFile> file = ParseTableFileName(fileName);
  return file && (table.empty() || UpperCase(file->table) == UpperCase(table));
}

Outcome DropTableOfPage(Session& s, const std::string& name, int page,
                        const ShowPageHook& showPage) {
  if (s.dialogs().Question(s.T(Msg::ConfirmDeleteTable) + name, s.ProgramTitle(), Buttons::YesNo,
                           QuestionKind::Confirm) != Answer::Yes)
    return Outcome::kStopped;
  {
    RecoverInterruptedChange(s, s.DataFolder, name);
    TableLockSet locks(s, s.DataFolder, name);
    // The data file goes last: a table stopped half-way keeps its data and can be rebuilt.
    for (int n = kMaxIndexes; n >= kDataFileNumber; --n)
      if (File* f = locks.File(n)) s.fs().RemoveHeld(*f);
  }
  TableDesc& t = s.Table(page);
  const std::string keptName = t.TableName;
  t = TableDesc{};
  t.TableName = keptName;
  t.PageWarning = s.T(Msg::TableDeleted);
  if (showPage) showPage(keptName);
  s.dialogs().Message(s.T(Msg::TableDeleteDone), s.ProgramTitle());
  return Outcome::kDone;
}

Outcome DeleteTableCommand(Session& s, const std::string& rowName, const std::string& rowDefinition,
                           const ShowPageHook& showPage) {
  const std::string name = Trim(rowName);
  if (name.empty() || Trim(rowDefinition).empty()) return Outcome::kStopped;
  if (EqualText(name, s.CatalogName)) {
    s.dialogs().Message(s.T(Msg::CatalogNotDeletable), s.ProgramTitle());
    return Outcome::kStopped;
  }
  try {
    const int page = FindTablePage(s, name);
    if (page == 0) {
      s.dialogs().Message(s.T(Msg::NoTableUseDelete), s.ProgramTitle());
      return Outcome::kStopped;
    }
    return DropTableOfPage(s, name, page, showPage);
  } catch (const RuntimeError& e) {
    ReportError(s, name, ReportCode::kMaintenance, e.number());
    return Outcome::kStopped;
  }
}

Outcome RenameOrCopyTable(Session& s, const std::string& name, int page, int option,
                          bool fromCatalog, const std::string& shownDefinition,
                          const std::optional<std::string>& settledName,
                          const ShowPageHook& showPage) {
  const bool rename = option == 1;
  const std::string title = s.T(rename ? Msg::RenameTitle : Msg::CopyTableTitle) + name;
  std::string newName;
  for (;;) {
    const std::optional<std::string> typed =
        settledName ? settledName : s.dialogs().Input(s.T(Msg::NewNamePrompt), title, "");
    newName = Trim(typed.value_or(""));
    if (newName.empty()) return Outcome::kStopped;
    if (AcceptTableName(s, newName)) break;
    if (settledName) return Outcome::kStopped;  // an argument is not asked again
  }
  if (fromCatalog && LoadDefinition(s, name, true).definition != Trim(shownDefinition)) {
    s.dialogs().Message(s.T(Msg::RowNotSaved), title);
    return Outcome::kStopped;
  }
  {
    RecoverInterruptedChange(s, s.DataFolder, name);
    RecoverInterruptedChange(s, s.DataFolder, newName);
    // The new name is claimed and the catalogue held (when its row follows the rename)
    // before the name is found free, so that no other user takes it in between; then the
    // files, the catalogue row and the list of the change move as one unit.
    NameClaim claim(s, s.DataFolder, newName);
    std::optional<TableLockSet> catalog;
    if (rename && fromCatalog) catalog.emplace(s, s.DataFolder, s.CatalogName);
    TableLockSet locks(s, s.DataFolder, name);
    if (ReadCatalogRows(s, newName, "").status == 0 ||
        s.fs().FileExists(s.TablePath(DataFileName(newName)))) {
      s.dialogs().Message(newName + s.T(Msg::NameAlreadyUsed), title);
      return Outcome::kStopped;
    }
    std::optional<TableLockSet> copies;  // held until the change has ended
    ChangeUnit change(s, s.DataFolder, name);
    if (rename) {
      if (catalog) {
        change.Snapshot(*catalog);
        if (!RenameCatalogRow(s, name, newName)) return Outcome::kStopped;  // taken back
      }
      change.Rename(locks, newName);
    } else {
      copies.emplace(s, s.DataFolder, newName);
      change.Snapshot(*copies);  // none yet: taking back removes every file made
      for (int n : HeldFiles(locks))
        copies->Hold(n, CopyHeldTo(s.fs(), *locks.File(n),
                                   s.PathIn(s.DataFolder, TableFileName(newName, n)),
                                   copies->File(n)));
    }
    change.Commit();
  }
  if (rename) s.Table(page).TableName = newName;
  if (OpenTable(s, newName) && showPage) showPage(newName);
  s.dialogs().Message(s.T(rename ? Msg::RenameDone : Msg::CopyDone), s.ProgramTitle());
  return Outcome::kDone;
}

// The table a file selected for copying belongs to, folded: its name without the ending
// of a data, key or index file.
std::string TableOfFile(const std::string& fileName) {
  const std::optional<TableFile> file = ParseTableFileName(fileName);
  return UpperCase(file ? file->table : fileName);
}

Outcome CopyTablesTo(Session& s, const std::string& table, const std::string& destination) {
  // The files by table: each table is copied while all its files, and only its files,
  // are held for reading, so that its copy is the table at one moment and the files open
  // at once stay as few as one table has, however many tables the folder holds.
  std::map<std::string, std::vector<std::string>> tables;
  for (const std::string& f : s.fs().ListFiles(s.DataFolder)) {
    const std::string name = Utf8ToCp1252(f);
    if (SelectedForCopy(name, table)) tables[TableOfFile(name)].push_back(name);
  }
  // Each target named as it is found in the destination before the first copy.
  std::map<std::string, std::string> targets;
  int present = 0;
  for (auto& [folded, names] : tables) {
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      const std::string& target = targets[n] = s.PathIn(destination, n);
      present += s.fs().FileExists(target) ? 1 : 0;
    }
  }
  if (present > 0 &&
      s.dialogs().Question(
          s.T(Msg::ReplaceFilesQuestion) + std::to_string(present) + "\r" + s.T(Msg::ReplaceThem),
          table.empty() ? s.T(Msg::CopyAllTitle) : s.T(Msg::CopyTableTitle) + table, Buttons::YesNo,
          QuestionKind::Confirm) != Answer::Yes)
    return Outcome::kStopped;
  for (const auto& [folded, names] : tables) {
    std::vector<std::unique_ptr<File>> sources;
    for (const std::string& n : names)
      sources.push_back(s.fs().Open(s.DataFolder + Cp1252ToUtf8(n), OpenMode::kRead));
    // In the destination every file of an earlier copy is write-locked before the first is
    // replaced (another user reading one refuses the copy with nothing changed), and the
    // earlier copy is replaced as one change, taken back if cut short (its list in the
    // destination's temp/). A first copy leaves no work folder behind.
    const std::string tableName = ParseTableFileName(names.front())->table;
    RecoverInterruptedChange(s, destination, tableName);
    TableLockSet held(s, destination, tableName);
    std::optional<ChangeUnit> change;
    for (int n = kDataFileNumber; n <= kMaxIndexes && !change; ++n) {
      if (held.File(n) == nullptr) continue;
      change.emplace(s, destination, tableName);
      change->Snapshot(held);
    }
    for (size_t i = 0; i < names.size(); ++i) {
      const int n = ParseTableFileName(names[i])->number;
      const std::string& target = held.File(n) != nullptr ? held.Path(n) : targets[names[i]];
      held.Hold(n, CopyHeldTo(s.fs(), *sources[i], target, held.File(n)));
    }
    if (change) change->Commit();
  }
  return Outcome::kDone;
}

Outcome CopyToFolder(Session& s, const std::string& table,
                     const std::optional<std::string>& settledFolder) {
  const std::string title = table.empty() ? s.T(Msg::CopyAllTitle) : s.T(Msg::CopyTableTitle) + table;
  std::string typed, folder;
  for (;;) {
    const std::optional<std::string> answer =
        settledFolder ? settledFolder
                      : s.dialogs().Input(s.T(Msg::DestinationPrompt) + "\r" + s.T(Msg::FloppyHint), title, "");
    typed = Trim(answer.value_or(""));
    if (typed.empty()) return Outcome::kStopped;
    folder = s.fs().AbsolutePath(Cp1252ToUtf8(typed));
    if (s.fs().FolderExists(folder)) break;
    s.dialogs().Message(s.T(Msg::FolderNotFound), title);
    if (settledFolder) return Outcome::kStopped;
  }
  if (folder.back() != '/') folder += '/';
  if (typed.back() != '/') typed += '/';
  if (CopyTablesTo(s, table, folder) != Outcome::kDone) return Outcome::kStopped;
  if (table.empty())
    s.dialogs().Message(s.T(Msg::AllTablesOfFolder) + Utf8ToCp1252(s.DataFolder) + s.T(Msg::AllCopiedInto) + typed,
                        s.ProgramTitle());
  else
    s.dialogs().Message(s.T(Msg::TheTable) + table + s.T(Msg::TableCopiedInto) + typed, s.ProgramTitle());
  return Outcome::kDone;
}

Outcome CopyTableCommand(Session& s, const std::string& rowName, const std::string& rowDefinition,
                         const CopySettled& settled, const ShowPageHook& showPage) {
  const std::string name = Trim(rowName);
  const std::string definition = Trim(rowDefinition);
  if (name.empty() || definition.empty()) return Outcome::kStopped;
  try {
    const int page = FindTablePage(s, name);
    if (page == 0) {
      s.dialogs().Message(s.T(Msg::NoTableUseUpdate), s.ProgramTitle());
      return Outcome::kStopped;
    }
    int option = 0;
    while (option == 0) {
      const std::optional<std::string> typed =
          settled.option ? settled.option : s.dialogs().Input(OptionPrompt(s), s.T(Msg::TableTitle) + name, "");
      const std::string answer = Trim(typed.value_or(""));
      if (answer.empty()) return Outcome::kStopped;
      if (answer.size() == 1 && answer[0] >= '1' && answer[0] <= '4') {
        option = answer[0] - '0';
      } else {
        s.dialogs().Message(s.T(Msg::WrongOption), s.ProgramTitle());
        if (settled.option) return Outcome::kStopped;
      }
    }
    if (option <= 2) {
      if (!s.Table(page).PageWarning.empty() || EqualText(name, s.CatalogName)) {
        s.dialogs().Message(name + s.T(Msg::NotRenamable), s.ProgramTitle());
        return Outcome::kStopped;
      }
      return RenameOrCopyTable(s, name, page, option, true, definition, settled.answer, showPage);
    }
    return CopyToFolder(s, option == 3 ? name : std::string(), settled.answer);
  } catch (const RuntimeError& e) {
    ReportError(s, name, ReportCode::kMaintenance, e.number());
    return Outcome::kStopped;
  }
}

}  // namespace kelmora
