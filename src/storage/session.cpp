#include "storage/session.h"

#include "common/errors.h"
#include "common/text.h"

namespace kelmora {

std::string Session::PathIn(const std::string& folder, const std::string& fileName) {
  return folder + names_.Resolve(folder, Cp1252ToUtf8(fileName));
}

std::string Session::TablePath(const std::string& fileName) { return PathIn(DataFolder, fileName); }

std::unique_ptr<platform::File> Session::OpenTableFile(const std::string& fileName,
                                                       platform::OpenMode mode) {
  if (mode == platform::OpenMode::kCreateReadWrite)
    throw RuntimeError(err::kBadFileNameOrNumber, "OpenTableFile never creates: " + fileName);
  try {
    return fs_.Open(DataFolder + Cp1252ToUtf8(fileName), mode);
  } catch (const RuntimeError& e) {
    if (e.number() != err::kFileNotFound) throw;
  }
  return fs_.Open(TablePath(fileName), mode);
}

}  // namespace kelmora

namespace kelmora {

int Session::PageOf(std::string_view name) const {
  for (int p = 1; p <= OpenTableCount(); ++p)
    if (EqualText(OpenTables[p - 1].TableName, name)) return p;
  return 0;
}

}  // namespace kelmora
