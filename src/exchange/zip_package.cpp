#include "exchange/zip_package.h"

#include <zip.h>

#include "exchange/xlsx_reader.h"
#include "platform/file_system.h"

namespace kelmora {

std::string ReadWholeFile(platform::FileSystem& fs, const std::string& path) {
  std::unique_ptr<platform::File> f = fs.Open(path, platform::OpenMode::kRead);
  return f->ReadString(0, static_cast<size_t>(f->Size()));
}

struct ZipPackage::Impl {
  std::string bytes, label;
  zip_t* archive = nullptr;
};

ZipPackage::ZipPackage(std::string bytes, std::string label) : impl_(std::make_unique<Impl>()) {
  impl_->bytes = std::move(bytes);
  impl_->label = std::move(label);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(impl_->bytes.data(), impl_->bytes.size(), 0, &error);
  if (source != nullptr) {
    impl_->archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (impl_->archive == nullptr) zip_source_free(source);
  }
  if (impl_->archive == nullptr) {
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw WorkbookError(impl_->label + ": not a zip package (" + why + ")");
  }
  zip_error_fini(&error);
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
