#include "storage/undo_file.h"

#include <algorithm>

namespace kelmora {

UndoFile::UndoFile(std::unique_ptr<platform::File> file) : file_(std::move(file)) {}

size_t UndoFile::ReadAt(uint64_t offset, void* buffer, size_t n) {
  return file_->ReadAt(offset, buffer, n);
}

uint64_t UndoFile::Size() { return sized_ ? size_ : file_->Size(); }

void UndoFile::Measure() {
  if (sized_) return;
  firstSize_ = size_ = file_->Size();
  sized_ = true;
}

void UndoFile::Remember(uint64_t offset, uint64_t n) {
  Measure();
  Before b{offset, {}};
  // Bytes past the file's end need not come back: the file's first size is given back at
  // the end. Bytes a change added are kept all the same, for a move taken back later may
  // read them where it wrote them.
  const uint64_t end = std::min(offset + n, size_);
  if (end > offset) b.bytes = file_->ReadString(offset, static_cast<size_t>(end - offset));
  before_.push_back(std::move(b));
}

void UndoFile::WriteAt(uint64_t offset, const void* buffer, size_t n) {
  changed_ = true;
  Remember(offset, n);
  file_->WriteAt(offset, buffer, n);
  size_ = std::max(size_, offset + n);
}

void UndoFile::WriteMoved(uint64_t from, uint64_t to, const std::string& bytes) {
  const uint64_t n = bytes.size();
  if (from == to || n == 0) return WriteAt(to, bytes.data(), n);
  changed_ = true;
  // The part of the target outside the source: after the source when moving on, before it
  // when moving back.
  const uint64_t outside = std::min(n, to > from ? to - from : from - to);
  const uint64_t outsideAt = to > from ? to + n - outside : to;
  Remember(outsideAt, outside);
  try {
    file_->WriteAt(to, bytes.data(), n);
  } catch (...) {
    // What the failed write left in the target is unknown: the part inside the source
    // comes back from the bytes in hand, the part outside from what was kept above.
    const uint64_t insideAt = to > from ? to : from;
    const uint64_t end = std::min(insideAt + (n - outside), size_);
    if (end > insideAt)
      before_.push_back(Before{insideAt, bytes.substr(static_cast<size_t>(insideAt - from),
                                                      static_cast<size_t>(end - insideAt))});
    throw;
  }
  Before& b = before_.back();
  b.movedFrom = from;
  b.movedTo = to;
  b.moved = n;
  size_ = std::max(size_, to + n);
}

void UndoFile::Truncate(uint64_t size) {
  changed_ = true;
  Measure();
  if (size < size_) Remember(size, size_ - size);
  file_->Truncate(size);
  size_ = size;
}

void UndoFile::Sync() { file_->Sync(); }

const std::string& UndoFile::path() const { return file_->path(); }

void UndoFile::Undo() {
  while (!before_.empty()) {
    const Before& b = before_.back();
    if (b.moved > 0) {
      // The moved bytes still stand at the target: they go back to their source, and
      // what the move overwrote outside the source follows.
      const std::string moved = file_->ReadString(b.movedTo, static_cast<size_t>(b.moved));
      file_->WriteString(b.movedFrom, moved);
    }
    if (!b.bytes.empty()) file_->WriteString(b.offset, b.bytes);
    before_.pop_back();
  }
  if (sized_ && file_->Size() != firstSize_) file_->Truncate(firstSize_);
  size_ = firstSize_;
  changed_ = false;
}

}  // namespace kelmora
