#pragma once
// A file that remembers what its writes overwrite, so that a change to a table stopped
// half-way by a file error can be taken back: Undo puts every overwritten byte back, newest
// write first, and gives the file its first size again. The held file stays open and
// locked throughout; the bytes kept live in memory until the UndoFile goes. A move of
// entries one place on (WriteMoved) keeps only the few bytes it overwrites outside its
// source, so that an insert into a long key file does not copy the whole file aside.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kelmora {

class UndoFile final : public platform::File {
 public:
  explicit UndoFile(std::unique_ptr<platform::File> file);

  size_t ReadAt(uint64_t offset, void* buffer, size_t n) override;
  void WriteAt(uint64_t offset, const void* buffer, size_t n) override;
  uint64_t Size() override;
  void Truncate(uint64_t size) override;
  void Sync() override;
  const std::string& path() const override;

  // Writes bytes, just read from offset from of this file, at offset to: taken back by
  // moving them again, so only what to overwrites outside the source is kept.
  void WriteMoved(uint64_t from, uint64_t to, const std::string& bytes);

  // True once a write or truncation was made through this file (and not taken back).
  bool Changed() const { return changed_; }

  // Takes back every write and truncation made through this file. A file error on the
  // way is a RuntimeError; what was not yet put back is then left as it stands.
  void Undo();

 private:
  struct Before {
    uint64_t offset;
    std::string bytes;  // what stood there; shorter than the write where it grew the file
    // For a move: its bytes go back from movedTo to movedFrom before bytes is put back.
    uint64_t movedFrom = 0, movedTo = 0, moved = 0;
  };
  void Measure();
  void Remember(uint64_t offset, uint64_t n);

  std::unique_ptr<platform::File> file_;
  bool sized_ = false, changed_ = false;
  uint64_t firstSize_ = 0, size_ = 0;
  std::vector<Before> before_;
};

}  // namespace kelmora
