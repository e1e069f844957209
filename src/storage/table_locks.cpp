#include "storage/table_locks.h"

#include "common/text.h"
#include "definitions/column.h"
#include "storage/session.h"
#include "storage/table_files.h"

namespace kelmora {

using platform::OpenMode;

std::string TableFileName(std::string_view table, int n) {
  return n == kDataFileNumber ? DataFileName(table) : IndexFileName(table, n);
}

std::optional<TableFile> ParseTableFileName(std::string_view fileName) {
  const std::string upper = UpperCase(fileName);
  for (int n = kDataFileNumber; n <= kMaxIndexes; ++n) {
    const std::string tail = UpperCase(TableFileName("", n));
    if (upper.size() > tail.size() && upper.ends_with(tail))
      return TableFile{std::string(fileName.substr(0, fileName.size() - tail.size())), n};
  }
  return std::nullopt;
}

TableLockSet::TableLockSet(Session& s, const std::string& folder, const std::string& tableName,
                           bool createData)
    : session_(s), folder_(folder), tableName_(tableName) {
  for (int n = kDataFileNumber; n <= 10; ++n)
    paths_[Slot(n)] = s.PathIn(
        folder, TableFileName(tableName, n));
  platform::FileSystem& fs = s.fs();
  for (int n = kDataFileNumber; n <= 10; ++n) {
    const std::string& path = paths_[Slot(n)];
    if (n == kDataFileNumber && createData)
      files_[Slot(n)] = fs.Open(path, OpenMode::kCreateReadWrite);
    else if (fs.FileExists(path)) files_[Slot(n)] = fs.Open(path, OpenMode::kReadWrite);
  }
  for (int n = kDataFileNumber; n <= 10; ++n) s.Hold(paths_[Slot(n)], files_[Slot(n)].get());
}

TableLockSet::~TableLockSet() {
  for (const std::string& path : paths_) session_.Hold(path, nullptr);
}

void TableLockSet::MoveTo(int n, const std::string& target) {
  platform::File* f = files_[Slot(n)].get();
  session_.fs().RenameHeld(*f, target);
  session_.Hold(paths_[Slot(n)], nullptr);
  paths_[Slot(n)] = target;
  session_.Hold(target, f);
}

void TableLockSet::Hold(int n, std::unique_ptr<platform::File> file) {
  session_.Hold(paths_[Slot(n)], file.get());
  files_[Slot(n)] = std::move(file);
}

}  // namespace kelmora
