#pragma once
// A Session is one user's workspace on one data folder: the file system, the dialogs,
// the folder and language settings, and the open tables with their pages. Operations
// take their inputs as arguments and return their results; nothing here carries a value
// from one call to the next but the listings of folders that letter-case-blind file
// lookups keep while their folder stands still. Two sessions on the same folder behave
// like two users on a shared folder.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/dialogs.h"
#include "common/messages.h"
#include "common/value.h"
#include "platform/file_system.h"
#include "storage/table_desc.h"
#include "storage/table_files.h"

namespace kelmora {

class Session {
 public:
  Session(platform::FileSystem& fs, Dialogs& dialogs) : fs_(fs), dialogs_(dialogs), names_(fs) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  platform::FileSystem& fs() { return fs_; }
  Dialogs& dialogs() { return dialogs_; }

  bool English() const { return IsEnglish(Language); }
  // A message of the catalogue in the session's language.
  const std::string& T(Msg id) const { return Text(id, English()); }
  // Title of plain message boxes.
  std::string ProgramTitle() const { return "Kelmora"; }

  // Path of a table file in the data folder, taking the name that exists on disk
  // whatever its letter case. fileName is Windows-1252. A name that exists as given costs
  // one look at it; another is found in a listing of the folder kept while the folder
  // stands still (platform::FolderNames), so that looking up every file of many tables
  // lists the folder once, not once for each file missing.
  std::string TablePath(const std::string& fileName);
  // Same for another folder (a path in the file system's encoding, ending with "/").
  std::string PathIn(const std::string& folder, const std::string& fileName);
  // Opens an existing table file of the data folder (kRead or kReadWrite) as TablePath
  // names it, looking for another letter case only when the name as given is missing.
  std::unique_ptr<platform::File> OpenTableFile(const std::string& fileName,
                                                platform::OpenMode mode);
  // Fails as OpenTableFile(fileName, kRead) would (FileSystem::CheckReadLock), without
  // opening the file for reading; a file the session holds passes.
  void CheckTableFileReadable(const std::string& fileName);
  // Opens a file (kRead or kReadWrite) at path (file system encoding): a file this
  // session already holds (Hold) is read and written through the handle held, never
  // opened a second time, which its own lock would refuse.
  std::unique_ptr<platform::File> OpenFile(const std::string& path, platform::OpenMode mode);

  // The files a change of this session holds locked (storage/table_locks.h) for the whole
  // change: every read and write of them in the meantime goes through these handles. A
  // null file forgets path.
  void Hold(const std::string& path, platform::File* file);
  // True when the session holds the file at path.
  bool Holds(const std::string& path) const { return held_.count(path) != 0; }

  // The descriptor of page p (1-based).
  TableDesc& Table(int page) { return OpenTables.at(static_cast<size_t>(page - 1)); }
  // Null for page -1 (no page).
  TableDesc* TableOrNull(int page) {
    return page >= 1 && page <= OpenTableCount() ? &Table(page) : nullptr;
  }
  int OpenTableCount() const { return static_cast<int>(OpenTables.size()); }
  // The first page whose table is named name (letter case ignored); 0 when none.
  int PageOf(std::string_view name) const;

  // Workspace, set once at start-up.
  std::string VersionTitle = "Kelmora 2.0";
  std::string Language = "E";
  std::string CatalogName = "TableDefinition";
  std::string DataFolder;      // absolute, ends with "/"
  std::string PersDataFolder;  // output folder, ends with "/"
  std::string CatalogDefinition;
  uint8_t FormatMark = kFormatMark;

  // Open tables, one per page.
  std::vector<TableDesc> OpenTables;

  // Memory one in-memory sort run of the key-file builder may take.
  size_t SortMemoryBytes = 24 << 20;

  // The catalogue's page after discovery; 0 when it is not the last page.
  int CatalogPage = 0;

 private:
  platform::FileSystem& fs_;
  Dialogs& dialogs_;
  std::map<std::string, platform::File*> held_;  // path -> handle held
  platform::FolderNames names_;
};

}  // namespace kelmora
