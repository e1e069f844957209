#include "storage/rewrite.h"

#include <optional>
#include <set>
#include <sstream>

#include "common/errors.h"
#include "common/text.h"
#include "definitions/column.h"
#include "storage/session.h"
#include "storage/table_files.h"

namespace kelmora {

using platform::OpenMode;

namespace {
// The ending of the name of a snapshot's copy of a table file in temp/.
constexpr std::string_view kSnapshotCopySuffix = ".kelmora-undo";
// Puts the table whose files locks holds back from the snapshot list names (a change
// interrupted before it finished); a list that is not whole is left alone.
void PutBackInterrupted(platform::FileSystem& fs, TableLockSet& locks, const std::string& list);
}  // namespace

TableLockSet::TableLockSet(Session& s, const std::string& folder, const std::string& tableName,
                           bool createData)
    : folder_(folder), tableName_(tableName) {
  for (int n = kDataFileNumber; n <= 10; ++n)
    paths_[Slot(n)] = s.PathIn(
        folder, n == kDataFileNumber ? DataFileName(tableName) : IndexFileName(tableName, n));
  platform::FileSystem& fs = s.fs();
  const std::string list = SnapshotListPath(folder, tableName);
  // A change cut short is taken back before a data file is made: a new file would be
  // taken for one the change added.
  if (createData && fs.FileExists(list)) TableLockSet(s, folder, tableName);
  for (int n = kDataFileNumber; n <= 10; ++n) {
    const std::string& path = paths_[Slot(n)];
    if (n == kDataFileNumber && createData)
      files_[Slot(n)] = fs.Open(path, OpenMode::kCreateReadWrite);
    else if (fs.FileExists(path)) files_[Slot(n)] = fs.Open(path, OpenMode::kReadWrite);
  }
  if (fs.FileExists(list)) PutBackInterrupted(fs, *this, list);
}

bool IsRewriteFileName(std::string_view fileName) {
  return fileName.size() >= kRewriteSuffix.size() &&
         UpperCase(fileName.substr(fileName.size() - kRewriteSuffix.size())) ==
             UpperCase(kRewriteSuffix);
}

namespace {
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

FileRewrite::FileRewrite(platform::FileSystem& fs, const std::string& target)
    : fs_(fs), target_(target), temporary_(target + std::string(kRewriteSuffix)) {
  file_ = fs_.Open(temporary_, OpenMode::kCreateReadWrite);
  try {
    file_->Truncate(0);  // left over from an interrupted rewrite
  } catch (...) {
    Discard();
    throw;
  }
}

FileRewrite::~FileRewrite() { Discard(); }

void FileRewrite::Discard() {
  if (!file_) return;
  file_.reset();
  try {
    fs_.RemoveFile(temporary_);
  } catch (const RuntimeError&) {
    // A leftover new file is harmless: the next rewrite of the same file starts it again.
  }
}

std::unique_ptr<platform::File> FileRewrite::Commit(platform::File* previous,
                                                    const std::string& keepFolder) {
  file_->Sync();
  if (previous != nullptr && !keepFolder.empty()) {
    if (!fs_.FolderExists(keepFolder)) fs_.CreateFolder(keepFolder);
    CopyOpenFile(fs_, *previous, keepFolder + FileNameOf(target_));
  }
  fs_.ReplaceHeld(*file_, target_);
  return std::move(file_);
}

namespace {

// Copies every byte of from into to, from the start, in large pieces.
void CopyBytes(platform::File& from, platform::File& to) {
  constexpr size_t kPiece = 4 << 20;
  for (uint64_t at = 0;;) {
    const std::string bytes = from.ReadString(at, kPiece);
    if (bytes.empty()) break;
    to.WriteString(at, bytes);
    at += bytes.size();
  }
}

}  // namespace

void CopyOpenFile(platform::FileSystem& fs, platform::File& from, const std::string& path) {
  auto to = fs.Open(path, OpenMode::kCreateReadWrite);
  to->Truncate(0);
  CopyBytes(from, *to);
  to->Sync();
}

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
    if (n < kDataFileNumber || n > kMaxIndexes || !copy.ends_with(kSnapshotCopySuffix) || !fs.FileExists(copy))
      return std::nullopt;
    copies.emplace_back(n, copy);
  }
  return copies;  // none: the table had no file, and every file it has now goes
}

void PutBackInterrupted(platform::FileSystem& fs, TableLockSet& locks, const std::string& list) {
  const std::optional<Copies> copies = ReadList(fs, list, locks.tableName());
  if (!copies) return;  // not a whole list of this table: left alone
  PutBack(fs, locks, *copies);
  RemoveSnapshot(fs, list, *copies);
}

}  // namespace

std::string SnapshotListPath(const std::string& folder, const std::string& tableName) {
  return folder + "temp/" + Cp1252ToUtf8(DataFileName(tableName)) + std::string(kSnapshotListSuffix);
}

TableSnapshot::TableSnapshot(platform::FileSystem& fs, TableLockSet& locks)
    : fs_(fs), locks_(locks), list_(SnapshotListPath(locks.folder(), locks.tableName())) {
  const std::string temp = locks.folder() + "temp/";
  if (!fs.FolderExists(temp)) fs.CreateFolder(temp);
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
  return folder + "temp/" + Cp1252ToUtf8(DataFileName(tableName)) + std::string(kRenameListSuffix);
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

RenameIntent::RenameIntent(Session& s, const std::string& folder, const std::string& from,
                           const std::string& to)
    : fs_(s.fs()), list_(RenameListPath(folder, from)) {
  const std::string temp = folder + "temp/";
  if (!fs_.FolderExists(temp)) fs_.CreateFolder(temp);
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
  const std::string temp = folder + "temp/";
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
        // Taking the table's locks puts it back; refused while someone works on it.
        TableLockSet locks(s, folder, tableName);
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
