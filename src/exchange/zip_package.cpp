#include "exchange/zip_package.h"

#include <zip.h>

#include <algorithm>
#include <exception>

#include "exchange/xlsx_reader.h"
#include "platform/file_system.h"

namespace kelmora {

std::string ReadWholeFile(platform::FileSystem& fs, const std::string& path) {
  std::unique_ptr<platform::File> f = fs.Open(path, platform::OpenMode::kRead);
  return f->ReadString(0, static_cast<size_t>(f->Size()));
}

std::string ReadFileStart(platform::FileSystem& fs, const std::string& path, size_t maxBytes) {
  std::unique_ptr<platform::File> f = fs.Open(path, platform::OpenMode::kRead);
  return f->ReadString(0, static_cast<size_t>(std::min<uint64_t>(f->Size(), maxBytes)));
}

namespace {

// A package's bytes read from an open file at libzip's request.
struct FileSource {
  platform::File* file = nullptr;
  uint64_t size = 0, at = 0;
  zip_error_t error;
  std::exception_ptr failure;  // the file's own error, given back to the caller
  ~FileSource() { zip_error_fini(&error); }
};

zip_int64_t ReadFileSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  FileSource& f = *static_cast<FileSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      f.at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const uint64_t n = std::min<uint64_t>(length, f.size - std::min(f.at, f.size));
      try {
        const size_t got = f.file->ReadAt(f.at, data, static_cast<size_t>(n));
        f.at += got;
        return static_cast<zip_int64_t>(got);
      } catch (...) {
        f.failure = std::current_exception();
        zip_error_set(&f.error, ZIP_ER_READ, 0);
        return -1;
      }
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:  // the state belongs to the package
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = f.size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&f.error, data, length);
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = zip_source_seek_compute_offset(f.at, f.size, data, length, &f.error);
      if (to < 0) return -1;
      f.at = static_cast<uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(f.at);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&f.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

struct ZipPackage::Impl {
  std::string bytes, label;
  std::unique_ptr<FileSource> file;  // set when the package is read from a file
  zip_t* archive = nullptr;

  // Opens the archive on source (taken over); throws WorkbookError, or the file's own
  // error, when it cannot be opened.
  void Open(zip_source_t* source, zip_error_t& error);
  // The file's own error, when a read of it failed.
  void ThrowFileFailure() const {
    if (file && file->failure) std::rethrow_exception(file->failure);
  }
};

void ZipPackage::Impl::Open(zip_source_t* source, zip_error_t& error) {
  if (source != nullptr) {
    archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr) zip_source_free(source);
  }
  if (archive == nullptr) {
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    ThrowFileFailure();
    throw WorkbookError(label + ": not a zip package (" + why + ")");
  }
  zip_error_fini(&error);
}

ZipPackage::ZipPackage(platform::File& file, std::string label) : impl_(std::make_unique<Impl>()) {
  impl_->label = std::move(label);
  impl_->file = std::make_unique<FileSource>();
  impl_->file->file = &file;
  impl_->file->size = file.Size();
  zip_error_init(&impl_->file->error);
  zip_error_t error;
  zip_error_init(&error);
  impl_->Open(zip_source_function_create(ReadFileSource, impl_->file.get(), &error), error);
}

ZipPackage::ZipPackage(std::string bytes, std::string label) : impl_(std::make_unique<Impl>()) {
  impl_->bytes = std::move(bytes);
  impl_->label = std::move(label);
  zip_error_t error;
  zip_error_init(&error);
  impl_->Open(zip_source_buffer_create(impl_->bytes.data(), impl_->bytes.size(), 0, &error), error);
}

ZipPackage::~ZipPackage() {
  if (impl_->archive != nullptr) zip_discard(impl_->archive);
}

bool ZipPackage::Has(const std::string& name) const {
  return zip_name_locate(impl_->archive, name.c_str(), ZIP_FL_NOCASE) >= 0;
}

std::string ZipPackage::Read(const std::string& name, size_t maxBytes) const {
  const zip_int64_t index = zip_name_locate(impl_->archive, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) throw WorkbookError(impl_->label + ": the part " + name + " is missing");
  zip_file_t* file = zip_fopen_index(impl_->archive, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) impl_->ThrowFileFailure();
  if (file == nullptr)
    throw WorkbookError(impl_->label + ": the part " + name + " cannot be read (" +
                        zip_strerror(impl_->archive) + ")");
  std::string out;
  char chunk[1 << 16];
  for (;;) {
    const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
    if (n < 0) {
      const std::string why = zip_file_strerror(file);
      zip_fclose(file);
      impl_->ThrowFileFailure();
      throw WorkbookError(impl_->label + ": the part " + name + " is damaged (" + why + ")");
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > maxBytes) {
      zip_fclose(file);
      throw WorkbookError(impl_->label + ": the part " + name + " is larger than " +
                          std::to_string(maxBytes >> 20) + " MiB");
    }
    out.append(chunk, static_cast<size_t>(n));
  }
  zip_fclose(file);
  return out;
}

std::string BuildZip(const std::vector<std::pair<std::string, std::string>>& parts) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = target ? zip_open_from_source(target, ZIP_TRUNCATE, &error) : nullptr;
  if (archive == nullptr) {
    if (target) zip_source_free(target);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw std::runtime_error("cannot build a zip package: " + why);
  }
  zip_error_fini(&error);
  zip_source_keep(target);
  for (const auto& [name, bytes] : parts) {
    zip_source_t* part = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (part == nullptr || zip_file_add(archive, name.c_str(), part, ZIP_FL_ENC_UTF_8) < 0) {
      if (part) zip_source_free(part);
      zip_discard(archive);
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
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    zip_source_close(target);
  }
  zip_source_free(target);
  if (out.empty()) throw std::runtime_error("cannot read back a zip package");
  return out;
}

}  // namespace kelmora
