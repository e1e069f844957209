/*
 * Opens zip packages through libzip, from a buffer held in memory or from an open platform File
 * read on demand through the FileSource callback, and builds new packages in memory. Impl is
 * shared by ZipPackage and that callback: the file, its size, libzip's read position, and any
 * exception a file read threw. libzip only sees a failed read, and the package rethrows the stored
 * exception once libzip gives up. Read collects Stream's chunks, and Stream enforces the
 * uncompressed cap. Both constructors open the archive at once and throw if they cannot.
 */
#include "exchange/zip_package.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "common/errors.h"
#include "exchange/xlsx_reader.h"
#include "platform/file_system.h"

namespace kelmora {

std::string ReadWholeFile(platform::FileSystem& fs, const std::string& path) {
  std::unique_ptr<platform::File> f = fs.Open(path, platform::OpenMode::kRead);
  return f->ReadString(0, static_cast<size_t>(f->Size()));
}

std::string ReadFileStart(platform::FileSystem& fs, const std::string& path, size_t maxBytes) {
  std::unique_ptr<platform::File> f = fs.Open(path, platform::OpenMode::kRead);
  // Reads the smaller of the file's size and maxBytes, e.g. a 10-byte file with maxBytes 4 gives 4
  // bytes.
  return f->ReadString(0, static_cast<size_t>(std::min<uint64_t>(f->Size(), maxBytes)));
}

struct ZipPackage::Impl {
  std::string bytes, label;
  zip_t* archive = nullptr;
  // A package read from a file: the file, the place libzip reads at, and a file error
  // that stopped a read, raised again once libzip has given up.
  platform::File* file = nullptr;
  // size is taken once, when the package is opened; offset is where libzip's next read starts.
  uint64_t size = 0, offset = 0;
  // Set by FileSource when ReadAt throws; the exception cannot pass through libzip's C frames, so
  // it waits here.
  std::exception_ptr fileError;
  // What FileSource reports to libzip when it asks for the last error.
  zip_error_t sourceError;

  void Open(zip_source_t* source, zip_error_t& error);
  void RaiseFileError() const {
    if (fileError) std::rethrow_exception(fileError);
  }
};

namespace {

// libzip's source of a package in an open file: positioned reads, nothing held.
zip_int64_t FileSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  // state is the Impl handed to zip_source_function_create.
  auto& impl = *static_cast<ZipPackage::Impl*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      impl.offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Clamps the read to the bytes left, e.g. size 100, offset 90, length 64 gives 10; an offset
      // at or past the end gives 0, which libzip takes as end of data.
      const uint64_t n = std::min<uint64_t>(length, impl.size - std::min(impl.offset, impl.size));
      try {
        const size_t got = n == 0 ? 0 : impl.file->ReadAt(impl.offset, data, n);
        impl.offset += got;
        return static_cast<zip_int64_t>(got);
      } catch (...) {
        impl.fileError = std::current_exception();
        // libzip sees a plain read error (EIO); the real cause stays in fileError.
        zip_error_set(&impl.sourceError, ZIP_ER_READ, EIO);
        return -1;
      }
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = impl.size;
      // Only the size is marked valid; libzip learns nothing else about the file.
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&impl.sourceError, data, length);
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to =
          zip_source_seek_compute_offset(impl.offset, impl.size, data, length, &impl.sourceError);
      if (to < 0) return -1;
      impl.offset = static_cast<uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(impl.offset);
    case ZIP_SOURCE_SUPPORTS:
      // Declares a seekable read source; any other command lands in default and fails.
      return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
      zip_error_set(&impl.sourceError, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

void ZipPackage::Impl::Open(zip_source_t* source, zip_error_t& error) {
  if (source != nullptr) {
    archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    // The archive did not take the source, so it is freed here.
    if (archive == nullptr) zip_source_free(source);
  }
  if (archive == nullptr) {
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    // A file error that caused the failure is thrown in place of the WorkbookError.
    RaiseFileError();
    throw WorkbookError(label + ": not a zip package (" + why + ")");
  }
  zip_error_fini(&error);
}

// The bytes move into Impl first, so the buffer source points at memory that lives as long as the
// package.
ZipPackage::ZipPackage(std::string bytes, std::string label) : impl_(std::make_unique<Impl>()) {
  impl_->bytes = std::move(bytes);
  impl_->label = std::move(label);
  zip_error_init(&impl_->sourceError);
  zip_error_t error;
  zip_error_init(&error);
  impl_->Open(zip_source_buffer_create(impl_->bytes.data(), impl_->bytes.size(), 0, &error), error);
}

ZipPackage::ZipPackage(platform::File& file, std::string label) : impl_(std::make_unique<Impl>()) {
  impl_->label = std::move(label);
  impl_->file = &file;
  impl_->size = file.Size();
  zip_error_init(&impl_->sourceError);
  zip_error_t error;
  zip_error_init(&error);
  // impl_ is on the heap, so the pointer the callback keeps stays valid for the package's life.
  impl_->Open(zip_source_function_create(FileSource, impl_.get(), &error), error);
}

ZipPackage::~ZipPackage() {
  // Discards rather than closes, since nothing was written.
  if (impl_->archive != nullptr) zip_discard(impl_->archive);
  zip_error_fini(&impl_->sourceError);
}

bool ZipPackage::Has(const std::string& name) const {
  // ZIP_FL_NOCASE ignores letter case.
  return zip_name_locate(impl_->archive, name.c_str(), ZIP_FL_NOCASE) >= 0;
}

void ZipPackage::Stream(const std::string& name, uint64_t maxBytes,
                        const std::function<bool(std::string_view chunk)>& chunk) const {
  const zip_int64_t index = zip_name_locate(impl_->archive, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) throw WorkbookError(impl_->label + ": the part " + name + " is missing");
  zip_file_t* file = zip_fopen_index(impl_->archive, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) {
    impl_->RaiseFileError();
    throw WorkbookError(impl_->label + ": the part " + name + " cannot be read (" +
                        zip_strerror(impl_->archive) + ")");
  }
  // The part is closed however the reading ends.
  const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(file, zip_fclose);
  uint64_t total = 0;
  // One 64 KiB buffer is reused, so a chunk's view is valid only during its call.
  std::string buffer(size_t{1} << 16, '\0');
  for (;;) {
    const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) {
      impl_->RaiseFileError();
      throw WorkbookError(impl_->label + ": the part " + name + " is damaged (" +
                          zip_file_strerror(file) + ")");
    }
    if (n == 0) return;
    total += static_cast<uint64_t>(n);
    // The total is checked before the chunk is handed on, so a part over the cap never passes its
    // excess to chunk. The text shows the cap in whole MiB, so a cap under 1 MiB reads as 0.
    if (total > maxBytes)
      throw WorkbookError(impl_->label + ": the part " + name + " is larger than " +
                          std::to_string(maxBytes >> 20) + " MiB");
    // A false from chunk ends the reading early; closer still closes the part.
    if (!chunk(std::string_view(buffer.data(), static_cast<size_t>(n)))) return;
  }
}

std::string ZipPackage::Read(const std::string& name, size_t maxBytes) const {
  std::string out;
  Stream(name, maxBytes, [&out](std::string_view chunk) {
    out.append(chunk);
    return true;
  });
  return out;
}

std::string BuildZip(const std::vector<std::pair<std::string, std::string>>& parts) {
  zip_error_t error;
  zip_error_init(&error);
  // An empty, growable buffer that receives the written package.
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = target ? zip_open_from_source(target, ZIP_TRUNCATE, &error) : nullptr;
  if (archive == nullptr) {
    if (target) zip_source_free(target);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw std::runtime_error("cannot build a zip package: " + why);
  }
  zip_error_fini(&error);
  // Keeps target alive after zip_close frees the archive, so its bytes can be read back below.
  zip_source_keep(target);
  for (const auto& [name, bytes] : parts) {
    zip_source_t* part = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (part == nullptr || zip_file_add(archive, name.c_str(), part, ZIP_FL_ENC_UTF_8) < 0) {
      if (part) zip_source_free(part);
      zip_discard(archive);
      // Drops the reference added by zip_source_keep.
      zip_source_free(target);
      throw std::runtime_error("cannot add " + name + " to a zip package");
    }
  }
  if (zip_close(archive) < 0) {
    const std::string why = zip_strerror(archive);
    zip_discard(archive);
    zip_source_free(target);
    throw std::runtime_error("cannot write a zip package: " + why);
  }
  std::string out;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(target, &st) == 0 && zip_source_open(target) == 0) {
    out.resize(static_cast<size_t>(st.size));
    const zip_int64_t n = zip_source_read(target, out.data(), out.size());
    // A failed read leaves out empty, which the check below turns into an error.
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    zip_source_close(target);
  }
  zip_source_free(target);
  if (out.empty()) throw std::runtime_error("cannot read back a zip package");
  return out;
}

}  // namespace kelmora
