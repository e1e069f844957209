#pragma once
// Whole new files written safely. A FileRewrite writes a whole new file beside the old
// one, flushes it and renames it into place under the caller's write lock
// (storage/table_locks.h), so that a crash at any moment leaves the old file or the new
// one complete, never none. SequentialWriter and the copy helpers write in large pieces.
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace kelmora {

// The ending of the name of a new file written beside the one it replaces: such a file is
// this program's work in progress, never a table's file of its own.
inline constexpr std::string_view kRewriteSuffix = ".kelmora-new";
// A file name with that ending, whatever its letter case.
bool IsRewriteFileName(std::string_view fileName);

class FileRewrite {
 public:
  // Starts an empty new file beside target (same folder, a temporary name), write-locked.
  FileRewrite(platform::FileSystem& fs, const std::string& target);
  // A new file that was never committed is removed.
  ~FileRewrite();
  FileRewrite(const FileRewrite&) = delete;
  FileRewrite& operator=(const FileRewrite&) = delete;

  // Where the new content is written.
  platform::File& file() { return *file_; }

  // Flushes the new file and renames it into target's place. previous is the caller's
  // write-locked handle on the file it replaces (null when target does not exist); when
  // keepFolder is not empty, a copy of the previous file is first made there under the
  // same name. Returns the handle that now names target, still write-locked.
  std::unique_ptr<platform::File> Commit(platform::File* previous,
                                         const std::string& keepFolder = "");
  // Leaves the new file beside target, flushed as it stands, for a change's list that
  // names it to rename later; the handle closes.
  void Keep();

 private:
  void Discard();

  platform::FileSystem& fs_;
  std::string target_, temporary_;
  std::unique_ptr<platform::File> file_;
};

// Writes a file sequentially from offset on, in large pieces: what Add is given is held
// until 4 MiB have gathered, then written at once. Flush writes what is held.
class SequentialWriter {
 public:
  explicit SequentialWriter(platform::File& file, uint64_t offset = 0)
      : file_(file), offset_(offset) {}
  void Add(std::string_view bytes) {
    buffer_ += bytes;
    if (buffer_.size() >= kPieceBytes) Flush();
  }
  void Flush() {
    if (buffer_.empty()) return;
    file_.WriteAt(offset_, buffer_.data(), buffer_.size());
    offset_ += buffer_.size();
    buffer_.clear();
  }

 private:
  static constexpr size_t kPieceBytes = 4 << 20;
  platform::File& file_;
  uint64_t offset_;
  std::string buffer_;
};

// Copies every byte of from into to, from the start, in large pieces.
void CopyBytes(platform::File& from, platform::File& to);
// Copies the whole of an open file into path, made new (whatever stood at the name, a link
// included, goes first; no link is followed), in large chunks.
void CopyOpenFile(platform::FileSystem& fs, platform::File& from, const std::string& path);

}  // namespace kelmora
