#include "storage/table_locks.h"

#include "storage/session.h"
#include "storage/table_files.h"

namespace kelmora {

using platform::OpenMode;

TableLockSet::TableLockSet(Session& s, const std::string& folder, const std::string& tableName,
                           bool createData)
    : folder_(folder), tableName_(tableName) {
  for (int n = kDataFileNumber; n <= 10; ++n)
    paths_[Slot(n)] = s.PathIn(
        folder, n == kDataFileNumber ? DataFileName(tableName) : IndexFileName(tableName, n));
  platform::FileSystem& fs = s.fs();
  for (int n = kDataFileNumber; n <= 10; ++n) {
    const std::string& path = paths_[Slot(n)];
    if (n == kDataFileNumber && createData)
      files_[Slot(n)] = fs.Open(path, OpenMode::kCreateReadWrite);
    else if (fs.FileExists(path)) files_[Slot(n)] = fs.Open(path, OpenMode::kReadWrite);
  }
}

}  // namespace kelmora
