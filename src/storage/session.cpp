#include "storage/session.h"

#include "common/text.h"

namespace kelmora {

std::string Session::PathIn(const std::string& folder, const std::string& fileName) {
  return folder + platform::ResolveFileName(fs_, folder, Cp1252ToUtf8(fileName));
}

std::string Session::TablePath(const std::string& fileName) { return PathIn(DataFolder, fileName); }

}  // namespace kelmora
