#pragma once
// The write locks of every file of a table, taken together. A TableLockSet write-locks the
// files in the fixed order (data, key, index 01..10) before anything changes, so that a
// refused lock (error 70) changes nothing. A change a crash interrupted is taken back
// before the locks are taken, by RecoverInterruptedChange (storage/change_lists.h). While a
// lock set holds its files, every other read or write of them by the same session goes
// through the handles held (Session::OpenFile).
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace kelmora {

class Session;

// File numbers of a lock set: the data file, then 0 the key file and 1..10 the indexes.
inline constexpr int kDataFileNumber = -1;

// The name of file n (a file number above) of table (Windows-1252).
std::string TableFileName(std::string_view table, int n);
// A file name split into the table's name, as the file spells it, and its file number.
struct TableFile {
  std::string table;
  int number = kDataFileNumber;
};
// nullopt when fileName is no table's data, key or index file (letter case ignored).
std::optional<TableFile> ParseTableFileName(std::string_view fileName);

class TableLockSet {
 public:
  // Write-locks the files of tableName (Windows-1252) that exist in folder (file system
  // encoding, ending with "/"), in the fixed order; the data file is created first when
  // it is missing and createData is set. A lock refused is a RuntimeError (70), and then
  // nothing is held.
  TableLockSet(Session& s, const std::string& folder, const std::string& tableName,
               bool createData = false);
  // The files go back to other users.
  ~TableLockSet();
  TableLockSet(const TableLockSet&) = delete;
  TableLockSet& operator=(const TableLockSet&) = delete;

  const std::string& tableName() const { return tableName_; }
  const std::string& folder() const { return folder_; }
  // The path of file n (kDataFileNumber, 0 key, 1..10 index), as it exists on disk or,
  // when missing, as a new file takes it.
  const std::string& Path(int n) const { return paths_[Slot(n)]; }
  // The held file n; null when it does not exist.
  platform::File* File(int n) { return files_[Slot(n)].get(); }
  // Takes the handle of file n (a new file put in its place); the old handle is closed.
  void Hold(int n, std::unique_ptr<platform::File> file);
  // Gives held file n the name target (FileSystem::RenameHeld); Path(n) is target from then.
  void MoveTo(int n, const std::string& target);

 private:
  static size_t Slot(int n) { return static_cast<size_t>(n + 1); }

  Session& session_;  // reads and writes of the files held go through the handles held
  std::string folder_, tableName_;
  std::array<std::string, 12> paths_;
  std::array<std::unique_ptr<platform::File>, 12> files_;
};

}  // namespace kelmora
