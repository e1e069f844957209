#include "storage/change_lists.h"

#include <optional>
#include <set>
#include <sstream>

#include "common/errors.h"
#include "common/text.h"
#include "definitions/column.h"
#include "storage/rewrite.h"
#include "storage/session.h"
#include "storage/table_files.h"
#include "storage/table_locks.h"

namespace kelmora {

namespace {
// The ending of the name of a snapshot's copy of a table file in the work folder.
constexpr std::string_view kSnapshotCopySuffix = ".kelmora-undo";
}  // namespace

namespace {

using Copies = std::vector<std::pair<int, std::string>>;  // file number, path of its copy

// Puts the copies back in the place of the files the lock set holds, and removes the
// files held that have no copy (added by the change).
void PutBack(platform::FileSystem& fs, TableLockSet& locks, const Copies& copies) {
  std::set<int> copied;
  for (const auto& [n, copy] : copies) {
    auto from = fs.Open(copy, platform::OpenMode::kRead);
    FileRewrite back(fs, locks.Path(n));
    CopyBytes(*from, back.file());
    locks.Hold(n, back.Commit(locks.File(n)));
    copied.insert(n);
  }
  for (int n = kDataFileNumber; n <= kMaxIndexes; ++n) {
    if (copied.count(n) || locks.File(n) == nullptr) continue;
    fs.RemoveHeld(*locks.File(n));
    locks.Hold(n, nullptr);
  }
}

// Removes the list first, so that an interruption here leaves no list naming copies gone.
void RemoveSnapshot(platform::FileSystem& fs, const std::string& list, const Copies& copies) {
  try {
    if (fs.FileExists(list)) fs.RemoveFile(list);
    for (const auto& [n, copy] : copies)
      if (fs.FileExists(copy)) fs.RemoveFile(copy);
  } catch (const RuntimeError&) {
    // A copy left in temp/ does no harm; a list left behind is dealt with next time.
  }
}

// The list: the table's name, then one line for each copy: its file number, a tab and the
// name of the copy in temp/.
std::string ListText(const std::string& tableName, const Copies& copies) {
  std::string text = tableName + "\n";
  for (const auto& [n, copy] : copies)
    text += std::to_string(n) + "\t" + copy.substr(copy.find_last_of('/') + 1) + "\n";
  return text;
}

// The copies a list names (paths in temp/), or nullopt when the list is not one this
// program wrote for tableName or a copy is missing.
std::optional<Copies> ReadList(platform::FileSystem& fs, const std::string& list,
                               const std::string& tableName) {
  auto f = fs.Open(list, platform::OpenMode::kRead);
  const std::string text = f->ReadString(0, 1 << 16);
  const std::string temp = list.substr(0, list.find_last_of('/') + 1);
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != tableName) return std::nullopt;
  Copies copies;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || line.find('/') != std::string::npos)
      return std::nullopt;
    int n = 0;
    try {
      n = std::stoi(line.substr(0, tab));
    } catch (const std::exception&) {
      return std::nullopt;
    }
    const std::string copy = temp + line.substr(tab + 1);
    if (n < kDataFileNumber || n > kMaxIndexes || !copy.ends_with(kSnapshotCopySuffix) ||
        !fs.FileExists(copy))
      return std::nullopt;
    copies.emplace_back(n, copy);
  }
  return copies;  // none: the table had no file, and every file it has now goes
}

// Takes tableName's locks and, when its snapshot's list is there, puts the table back
// from it (a change interrupted before it finished); a list that is not whole is left
// alone. The locks go on return.
void PutBackUnderLocks(Session& s, const std::string& folder, const std::string& tableName) {
  platform::FileSystem& fs = s.fs();
  TableLockSet locks(s, folder, tableName);
  const std::string list = SnapshotListPath(folder, tableName);
  if (!fs.FileExists(list)) return;
  const std::optional<Copies> copies = ReadList(fs, list, tableName);
  if (!copies) return;  // not a whole list of this table: left alone
  PutBack(fs, locks, *copies);
  RemoveSnapshot(fs, list, *copies);
}

}  // namespace

std::string SnapshotListPath(const std::string& folder, const std::string& tableName) {
  return WorkFolder(folder) + Cp1252ToUtf8(DataFileName(tableName)) +
         std::string(kSnapshotListSuffix);
}

TableSnapshot::TableSnapshot(platform::FileSystem& fs, TableLockSet& locks)
    : fs_(fs), locks_(locks), list_(SnapshotListPath(locks.folder(), locks.tableName())) {
  const std::string temp = WorkFolder(locks.folder());
  EnsureOwnFolder(fs, temp);
  try {
    for (int n = kDataFileNumber; n <= kMaxIndexes; ++n) {
      platform::File* f = locks.File(n);
      if (f == nullptr) continue;
      const std::string path = locks.Path(n);
      const std::string copy =
          temp + path.substr(path.find_last_of('/') + 1) + std::string(kSnapshotCopySuffix);
      copies_.emplace_back(n, copy);
      CopyOpenFile(fs, *f, copy);
    }
    // The list comes last, flushed, once every copy is whole.
    FileRewrite list(fs, list_);
    list.file().WriteString(0, ListText(locks.tableName(), copies_));
    list.Commit(nullptr);
  } catch (...) {
    RemoveSnapshot(fs, list_, copies_);
    throw;
  }
}

TableSnapshot::~TableSnapshot() {
  if (!keep_) RemoveSnapshot(fs_, list_, copies_);
}

bool TableSnapshot::Restore() noexcept {
  keep_ = true;  // until every file is back
  try {
    PutBack(fs_, locks_, copies_);
  } catch (const RuntimeError&) {
    return false;
  }
  keep_ = false;
  return true;
}

namespace {

std::string RenameListPath(const std::string& folder, const std::string& tableName) {
  return WorkFolder(folder) + Cp1252ToUtf8(DataFileName(tableName)) +
         std::string(kRenameListSuffix);
}

// Gives every file of from that the list's rename did not reach the new name, and removes
// the list. Returns the old name; empty when the list is not whole and stays.
std::string FinishRename(Session& s, const std::string& folder, const std::string& list) {
  platform::FileSystem& fs = s.fs();
  std::string text;
  {
    auto f = fs.Open(list, platform::OpenMode::kRead);
    text = f->ReadString(0, 256);
  }
  const size_t first = text.find('\n'), second = text.find('\n', first + 1);
  if (first == std::string::npos || second == std::string::npos) return "";
  const std::string from = text.substr(0, first), to = text.substr(first + 1, second - first - 1);
  if (from.empty() || to.empty() || RenameListPath(folder, from) != list) return "";
  RecoverInterruptedChange(s, folder, from);
  TableLockSet locks(s, folder, from);
  for (int n = kDataFileNumber; n <= kMaxIndexes; ++n) {
    platform::File* f = locks.File(n);
    if (f == nullptr) continue;
    const std::string target =
        s.PathIn(folder, n == kDataFileNumber ? DataFileName(to) : IndexFileName(to, n));
    if (!fs.FileExists(target)) fs.RenameHeld(*f, target);
  }
  fs.RemoveFile(list);
  return from;
}

}  // namespace

void RecoverInterruptedChange(Session& s, const std::string& folder, const std::string& tableName) {
  if (s.fs().FileExists(SnapshotListPath(folder, tableName)))
    PutBackUnderLocks(s, folder, tableName);
}

RenameIntent::RenameIntent(Session& s, const std::string& folder, const std::string& from,
                           const std::string& to)
    : fs_(s.fs()), list_(RenameListPath(folder, from)) {
  const std::string temp = WorkFolder(folder);
  EnsureOwnFolder(fs_, temp);
  FileRewrite list(fs_, list_);
  list.file().WriteString(0, from + "\n" + to + "\n");
  list.Commit(nullptr);
}

RenameIntent::~RenameIntent() {
  try {
    if (fs_.FileExists(list_)) fs_.RemoveFile(list_);
  } catch (const RuntimeError&) {
    // Left behind, it only makes the next start-up look for files still to rename.
  }
}

std::vector<std::string> RecoverInterruptedChanges(Session& s, const std::string& folder) {
  std::vector<std::string> recovered;
  const std::string temp = WorkFolder(folder);
  platform::FileSystem& fs = s.fs();
  try {
    if (!fs.FolderExists(temp)) return recovered;
    for (const std::string& name : fs.ListFiles(temp)) {
      if (name.ends_with(kRenameListSuffix)) {
        try {
          if (std::string renamed = FinishRename(s, folder, temp + name); !renamed.empty())
            recovered.push_back(renamed);
        } catch (const RuntimeError&) {
        }
        continue;
      }
      if (name.size() <= kSnapshotListSuffix.size() || !name.ends_with(kSnapshotListSuffix))
        continue;
      try {
        std::string tableName;
        {
          auto f = fs.Open(temp + name, platform::OpenMode::kRead);
          tableName = f->ReadString(0, 256);
        }
        tableName = tableName.substr(0, tableName.find('\n'));
        if (tableName.empty() || SnapshotListPath(folder, tableName) != temp + name) continue;
        // Refused while someone works on it.
        PutBackUnderLocks(s, folder, tableName);
        if (!fs.FileExists(temp + name)) recovered.push_back(tableName);
      } catch (const RuntimeError&) {
        // In use, or out of reach: left for a later start-up.
      }
    }
  } catch (const RuntimeError&) {
  }
  return recovered;
}

}  // namespace kelmora
