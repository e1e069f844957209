#include "storage/session.h"

#include "common/text.h"

namespace kelmora {

std::string Session::PathIn(const std::string& folder, const std::string& fileName) {
  return folder + platform::ResolveFileName(fs_, folder, Cp1252ToUtf8(fileName));
}

std::string Session::TablePath(const std::string& fileName) { return PathIn(DataFolder, fileName); }

}  // namespace kelmora

namespace kelmora {

int Session::PageOf(std::string_view name) const {
  for (int p = 1; p <= OpenTableCount(); ++p)
    if (EqualText(OpenTables[p - 1].TableName, name)) return p;
  return 0;
}

}  // namespace kelmora
