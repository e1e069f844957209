#include "commands/repair_commands.h"

#include <optional>
#include <string>

#include "catalog/catalog.h"
#include "catalog/definition_rows.h"
#include "catalog/open_table.h"
#include "common/text.h"
#include "maintenance/table_ops.h"
#include "platform/file_system.h"
#include "startup/startup.h"
#include "storage/session.h"
#include "storage/table_files.h"

namespace kelmora::commands {

RepairOutcome RepairTable(Session& s, int page, const PageRebuilt& rebuilt,
                          const RepairChoice& settled) {
  RepairOutcome done;
  const auto Rebuild = [&](const std::string& table) {
    if (rebuilt) rebuilt(table);
  };
  const TableDesc& t = s.Table(page);
  if (t.State == FileState::kOrdinary) return done;
  const std::string name = t.TableName;
  const std::optional<std::string> answer =
      settled.option
          ? settled.option
          : s.dialogs().Input(s.T(Msg::RepairSelect) + "\r" + s.T(Msg::RepairDelete) + "\r" +
                                  s.T(Msg::RepairRename) + "\r" + s.T(Msg::RepairCatalogRow) +
                                  "\r" + s.T(Msg::RepairFillIn),
                              s.T(Msg::TableTitle) + name, "");
  if (!answer || Trim(*answer).empty()) return done;
  const std::string choice = Trim(*answer);
  if (choice == "1") {
    done.outcome = DropTableOfPage(s, name, page, rebuilt) == Outcome::kDone ? Outcome::kDone
                                                                             : Outcome::kStopped;
  } else if (choice == "2") {
    done.outcome =
        RenameOrCopyTable(s, name, page, 1, false, "", settled.newName, rebuilt) == Outcome::kDone
            ? Outcome::kDone
            : Outcome::kStopped;
  } else if (choice == "3") {
    // The row is rebuilt from the layout in the key file's header, or in an index file's
    // when the key file is lost.
    std::string layoutFile = s.TablePath(KeyFileName(name));
    if (!s.fs().FileExists(layoutFile)) {
      layoutFile.clear();
      for (int k = 1; k <= kMaxIndexes && layoutFile.empty(); ++k)
        if (s.fs().FileExists(s.TablePath(IndexFileName(name, k))))
          layoutFile = s.TablePath(IndexFileName(name, k));
      if (layoutFile.empty()) {
        s.dialogs().Message(s.T(Msg::IndexFilesNotFound), s.ProgramTitle());
        return done;
      }
    }
    if (s.dialogs().Question(s.T(Msg::CatalogRowWillBeCreated), s.ProgramTitle(), Buttons::YesNo,
                             QuestionKind::Confirm) != Answer::Yes)
      return done;
    const RebuiltRow row = CatalogRowFromKeyFile(s, name, layoutFile, true);
    if (row.result != 0) return done;
    // The page opens again against its new row; the catalogue's page shows the row.
    if (OpenTable(s, name)) Rebuild(name);
    if (s.CatalogPage != 0) {
      Rebuild(s.CatalogName);
      done.catalogRow = row.values;
    }
    done.outcome = Outcome::kDone;
  } else {
    s.dialogs().Message(s.T(Msg::WrongOption), s.ProgramTitle());
  }
  return done;
}

Outcome RestoreCatalog(Session& s, int page, const PageRebuilt& rebuilt) {
  const auto Rebuild = [&](const std::string& table) {
    if (rebuilt) rebuilt(table);
  };
  const std::string data = s.TablePath(DataFileName(s.CatalogName));
  const std::string key = s.TablePath(KeyFileName(s.CatalogName));
  if (!s.fs().FileExists(data)) {
    if (s.dialogs().Question(s.T(Msg::CatalogWillBeCreated), s.ProgramTitle(), Buttons::YesNo,
                             QuestionKind::Confirm) != Answer::Yes)
      return Outcome::kStopped;
    if (!BootstrapCatalog(s)) return Outcome::kStopped;
  } else {
    if (!(s.CatalogPage != 0 && page == s.CatalogPage)) return Outcome::kStopped;
    if (s.dialogs().Question(s.T(Msg::CatalogKeyWillBeCreated), s.ProgramTitle(), Buttons::YesNo,
                             QuestionKind::Confirm) != Answer::Yes)
      return Outcome::kStopped;
    const uint64_t size = s.fs().Open(data, platform::OpenMode::kRead)->Size();
    int32_t length = 2000;
    if (size % 2030 != 0) {
      const std::optional<std::string> typed = s.dialogs().Input(
          s.T(Msg::AskDefinitionLength), s.T(Msg::TableTitle) + s.CatalogName, "");
      if (!typed) return Outcome::kStopped;
      const std::string text = Trim(*typed);
      const bool numeric = !text.empty() && text.size() <= 9 &&
                           text.find_first_not_of("0123456789") == std::string::npos;
      if (!numeric) {
        s.dialogs().Message(text + s.T(Msg::NotNumericLength), s.ProgramTitle());
        return Outcome::kStopped;
      }
      length = static_cast<int32_t>(std::stol(text));
      if (length < 1 || size % static_cast<uint64_t>(30 + length) != 0) {
        s.dialogs().Message(s.T(Msg::SuppliedLengthPrefix) + text + s.T(Msg::SuppliedLengthWrong),
                            s.ProgramTitle());
        return Outcome::kStopped;
      }
    }
    if (!RebuildCatalogKeyFile(s, length)) return Outcome::kStopped;
  }
  if (!OpenTable(s, s.CatalogName)) return Outcome::kStopped;
  s.CatalogPage = FindTablePage(s, s.CatalogName);
  Rebuild(s.CatalogName);
  // Every page opens again against the catalogue that is back.
  for (int q = 1; q <= s.OpenTableCount(); ++q) {
    const std::string table = s.Table(q).TableName;
    if (q == s.CatalogPage || s.Table(q).State == FileState::kOrdinary) continue;
    if (OpenTable(s, table)) Rebuild(table);
  }
  return Outcome::kDone;
}

}  // namespace kelmora::commands
