#include "storage/rewrite.h"

#include "common/errors.h"
#include "common/text.h"
#include "storage/table_files.h"

namespace kelmora {

using platform::OpenMode;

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
  // Made new: a file left over from an interrupted rewrite, or a link planted at the
  // name, goes first, and nothing is ever written through a link.
  file_ = fs_.Open(temporary_, OpenMode::kCreateNew);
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
    EnsureOwnFolder(fs_, keepFolder);
    CopyOpenFile(fs_, *previous, keepFolder + FileNameOf(target_));
  }
  fs_.ReplaceHeld(*file_, target_);
  return std::move(file_);
}

void FileRewrite::Keep() {
  if (!file_) return;
  file_->Sync();
  file_.reset();
}

void CopyBytes(platform::File& from, platform::File& to) {
  constexpr size_t kPiece = 4 << 20;
  for (uint64_t at = 0;;) {
    const std::string bytes = from.ReadString(at, kPiece);
    if (bytes.empty()) break;
    to.WriteString(at, bytes);
    at += bytes.size();
  }
}

void CopyOpenFile(platform::FileSystem& fs, platform::File& from, const std::string& path) {
  auto to = fs.Open(path, OpenMode::kCreateNew);
  CopyBytes(from, *to);
  to->Sync();
}

}  // namespace kelmora
