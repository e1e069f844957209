/*
 * Turns the program's arguments into a data folder and a language, checks the folder and readies
 * it for the session. RunStartUp drives the sequence: an empty command line shows UsageMessage, a
 * folder that cannot be resolved or checked ends the program with its error, and a folder with no
 * file gets the catalogue through BootstrapCatalog. BootstrapCatalog writes the catalogue's single
 * row, then builds its key file through BuildCatalogKeyFile, which RebuildCatalogKeyFile also uses
 * with another Definition length. Once the catalogue step is done, the work folder is made and
 * RecoverInterruptedChanges runs before the personal data folder is set up.
 */
#include "startup/startup.h"

#include "catalog/catalog.h"
#include "common/errors.h"
#include "common/text.h"
#include "definitions/parser.h"
#include "maintenance/key_builder.h"
#include "platform/file_system.h"
#include "storage/change_lists.h"
#include "storage/report_error.h"
#include "storage/session.h"
#include "storage/table_files.h"
#include "storage/table_locks.h"

namespace kelmora {

std::string CatalogDefinitionText() {
  return "Name          As String * 30    UseAs Key Unique\r\nDefinition    As String * 2000";
}

std::string UsageMessage() {
  auto t = [](Msg m) { return Text(m, true); };
  return t(Msg::UsageLine1) + t(Msg::UsageLine1b) + "\r" + t(Msg::UsageLine2) + "\r\r" +
         t(Msg::UsageLine4) + "\r" + t(Msg::UsageLine5) + "\r" + t(Msg::UsageLine6) + "\r" +
         t(Msg::UsageLine7) + "\r\r" + t(Msg::UsageLine9);
}

namespace {

// Parses the catalogue's definition and builds its key file from its data file. False
// when it stopped (the reason has been shown).
bool BuildCatalogKeyFile(Session& s, const std::string& definition, bool bootstrap) {
  ParseResult parsed = ParseDefinition({s.English(), "", 100000}, s.CatalogName, definition);
  ShowParseMessages(s, parsed);
  if (parsed.Error()) {
    // The message depends on the caller: a bootstrap reports the catalogue's own definition as
    // wrong, while a rebuild reports a wrong definition.
    s.dialogs().Message(s.T(bootstrap ? Msg::CatalogDefinitionWrong : Msg::WrongDefinition),
                        s.ProgramTitle());
    return false;
  }
  FileHeader h;
  h.FormatMark = s.FormatMark;
  h.SetColumns(parsed.Columns);
  h.RowLength = static_cast<int32_t>(parsed.RowLength);
  h.KeyUnique = parsed.KeyUnique;
  h.SkipLineFlag = parsed.SkipLineFlag;
  h.DecimalSeparator = '.';

  h.EntriesPerBlock = KeysPerBlock(h.Columns);
  TableLockSet locks(s, s.DataFolder, s.CatalogName, true);
  return BuildAllKeyFiles(s, locks, h) == Outcome::kDone;
}

}  // namespace

bool BootstrapCatalog(Session& s) {
  // The row length is the two column widths of CatalogDefinitionText added up: 30 for Name plus
  // 2000 for Definition gives 2030.
  const int32_t kNameWidth = 30, kRowLength = 2030;
  std::string row(kRowLength, ' ');
  row.replace(0, kNameWidth, PadRight(s.CatalogName, kNameWidth));
  // The definition text starts at offset 30, right after the padded name, and the rest of the row
  // stays blank.
  row.replace(kNameWidth, s.CatalogDefinition.size(), s.CatalogDefinition);
  {
    auto data = s.fs().Open(s.TablePath(DataFileName(s.CatalogName)),
                            platform::OpenMode::kCreateReadWrite);
    // The handle is released at the end of this block, so the row is written before the key file
    // is built from the data file.
    data->Truncate(0);
    data->WriteString(0, row);
  }

  if (!BuildCatalogKeyFile(s, s.CatalogDefinition, true)) return false;
  s.dialogs().Message(s.T(Msg::StartedInFolder) + "\r" + Utf8ToCp1252(s.DataFolder),
                      s.ProgramTitle());
  return true;
}

StartResult RunStartUp(Session& s, const std::vector<std::string>& args) {
  // These defaults are set before the command line is read, so the usage message can use
  // VersionTitle and the language is "E" unless a suffix gives another.
  s.VersionTitle = "Kelmora 2.0";
  s.FormatMark = kFormatMark;
  s.Language = "E";
  s.CatalogName = "TableDefinition";

  std::string line;
  for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
  line = Trim(line);
  if (line.empty()) {
    s.dialogs().Message(UsageMessage(), s.VersionTitle);
    return StartResult::kEnd;
  }
  // The last "|" splits the line, so "D:/Tables|en" gives the language "EN" and the folder
  // "D:/Tables".
  size_t bar = line.rfind('|');
  if (bar != std::string::npos) {
    s.Language = UpperCase(Trim(line.substr(bar + 1)));
    line = line.substr(0, bar);
  }
  const std::string given = Trim(line);
  s.DataFolder = given;

  try {
    // Only a language suffix names no folder: there is none to start in (the current
    // folder is never taken for it).
    if (given.empty()) throw RuntimeError(err::kPathNotFound, "no data folder given");
    s.DataFolder = s.fs().AbsolutePath(given);
    s.fs().CheckFolder(s.DataFolder);
  } catch (const RuntimeError& e) {
    // The message shows the error number, its description and the folder exactly as it was typed,
    // not the resolved path.
    s.dialogs().Message(s.T(Msg::StartErrorBang) + "\r" + std::to_string(e.number()) + "    " +
                            ErrorDescription(e.number(), s.English()) + "\r" + Utf8ToCp1252(given),
                        s.ProgramTitle());
    return StartResult::kEnd;
  }

  StartResult result = StartResult::kShowWindow;
  try {
    const bool network = s.fs().IsNetworkFolder(s.DataFolder);
    // The trailing "/" is added only after the network check, so every later path is the folder
    // followed by a file name.
    if (s.DataFolder.empty() || s.DataFolder.back() != '/') s.DataFolder += '/';
    s.CatalogDefinition = CatalogDefinitionText();
    // A failed bootstrap does not end the start-up: the work folder, the recovery and the personal
    // folder still follow, and the window opens.
    if (s.fs().ListFiles(s.DataFolder).empty() && !BootstrapCatalog(s))
      result = StartResult::kBootstrapStopped;
    const std::string work = WorkFolder(s.DataFolder);
    EnsureOwnFolder(s.fs(), work);
    // Whole-file changes that a crash interrupted are taken back before any table is read.
    RecoverInterruptedChanges(s, s.DataFolder);
    // For a network folder, personal data goes under the user's home folder; for a local folder,
    // it goes beside the tables.
    s.PersDataFolder = network ? s.fs().HomeFolder() + "Kelmora.Data/" : s.DataFolder + "PersData/";
    if (network) {
      if (!s.fs().FolderExists(s.PersDataFolder)) s.fs().CreateFolder(s.PersDataFolder);
    } else {
      EnsureOwnFolder(s.fs(), s.PersDataFolder);
    }
  } catch (const RuntimeError& e) {
    // Past the folder's checks a file error is the start-up's error of a table with no
    // name: the common report, which closes every file.
    ReportError(s, "", ReportCode::kStartUp, e.number());
    return StartResult::kEnd;
  }
  return result;
}

void ShowWait(Session& s) {
  s.dialogs().Status(s.T(Msg::WaitText));
  s.dialogs().ProcessEvents(10);
}

std::string CatalogDefinitionText(int32_t definitionLength) {
  return "Name          As String * 30    UseAs Key Unique\r\nDefinition    As String * " +
         std::to_string(definitionLength);
}

// Passing false makes a definition that fails to parse report WrongDefinition rather than the
// bootstrap's message.
bool RebuildCatalogKeyFile(Session& s, int32_t definitionLength) {
  return BuildCatalogKeyFile(s, CatalogDefinitionText(definitionLength), false);
}

}  // namespace kelmora
