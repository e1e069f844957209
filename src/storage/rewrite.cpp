#include "storage/rewrite.h"

#include "common/errors.h"
#include "common/text.h"
#include "definitions/column.h"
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

void CopyOpenFile(platform::FileSystem& fs, platform::File& from, const std::string& path) {
  auto to = fs.Open(path, OpenMode::kCreateReadWrite);
  to->Truncate(0);
  constexpr size_t kChunk = 4 << 20;
  for (uint64_t at = 0;;) {
    const std::string bytes = from.ReadString(at, kChunk);
    if (bytes.empty()) break;
    to->WriteString(at, bytes);
    at += bytes.size();
  }
  to->Sync();
}

namespace {

// Copies every byte of from into to, from the start, then flushes to.
void CopyBytes(platform::File& from, platform::File& to) {
  constexpr size_t kPiece = 4 << 20;
  for (uint64_t at = 0;;) {
    const std::string bytes = from.ReadString(at, kPiece);
    if (bytes.empty()) break;
    to.WriteString(at, bytes);
    at += bytes.size();
  }
  to.Sync();
}

}  // namespace

TableSnapshot::TableSnapshot(platform::FileSystem& fs, TableLockSet& locks)
    : fs_(fs), locks_(locks) {
  const std::string temp = locks.folder() + "temp/";
  if (!fs.FolderExists(temp)) fs.CreateFolder(temp);
  try {
    for (int n = kDataFileNumber; n <= kMaxIndexes; ++n) {
      platform::File* f = locks.File(n);
      if (f == nullptr) continue;
      const std::string path = locks.Path(n);
      const std::string copy = temp + path.substr(path.find_last_of('/') + 1) + ".kelmora-undo";
      copies_.emplace_back(n, copy);
      auto out = fs.Open(copy, platform::OpenMode::kCreateReadWrite);
      out->Truncate(0);
      CopyBytes(*f, *out);
    }
  } catch (...) {
    for (const auto& [n, copy] : copies_) {
      try {
        fs.RemoveFile(copy);
      } catch (const RuntimeError&) {
      }
    }
    throw;
  }
}

TableSnapshot::~TableSnapshot() {
  for (const auto& [n, copy] : copies_) {
    try {
      if (fs_.FileExists(copy)) fs_.RemoveFile(copy);
    } catch (const RuntimeError&) {
      // A copy left in temp/ does no harm.
    }
  }
}

void TableSnapshot::Restore() {
  for (const auto& [n, copy] : copies_) {
    auto from = fs_.Open(copy, platform::OpenMode::kRead);
    FileRewrite back(fs_, locks_.Path(n));
    CopyBytes(*from, back.file());
    locks_.Hold(n, back.Commit(locks_.File(n)));
  }
}

}  // namespace kelmora
