/*
 * Finds and opens the files of a session's tables. A name is first tried as given in the data
 * folder, and only a missing file is looked up again whatever its letter case, through the folder
 * listing. Paths the session holds are served through their held handle, so a change holding a
 * file can still read and write it.
 */
#include "storage/session.h"

#include "common/errors.h"
#include "common/text.h"

namespace kelmora {

std::string Session::PathIn(const std::string& folder, const std::string& fileName) {
  // fileName is converted from Windows-1252 to UTF-8 before the lookup; the folder is prefixed
  // unchanged.
  return folder + names_.Resolve(folder, Cp1252ToUtf8(fileName));
}

std::string Session::TablePath(const std::string& fileName) { return PathIn(DataFolder, fileName); }

std::unique_ptr<platform::File> Session::OpenFile(const std::string& path,
                                                  platform::OpenMode mode) {
  if (mode != platform::OpenMode::kRead && mode != platform::OpenMode::kReadWrite)
    throw RuntimeError(err::kBadFileNameOrNumber, "OpenFile never creates: " + path);
  // The match is by exact path string, so the same file spelled in another letter case is not
  // taken as held.
  if (auto it = held_.find(path); it != held_.end())
    return std::make_unique<platform::LentFile>(*it->second);
  return fs_.Open(path, mode);
}

void Session::Hold(const std::string& path, platform::File* file) {
  // One handle per path: holding a path again replaces its handle.
  if (file == nullptr) held_.erase(path);
  else held_[path] = file;
}

void Session::CheckTableFileReadable(const std::string& fileName) {
  const std::string given = DataFolder + Cp1252ToUtf8(fileName);
  if (held_.count(given) != 0) return;
  try {
    return fs_.CheckReadLock(given);
  } catch (const RuntimeError& e) {
    // Only a missing file falls through to the letter-case lookup; a refused lock propagates.
    if (e.number() != err::kFileNotFound) throw;
  }
  const std::string found = TablePath(fileName);
  if (held_.count(found) == 0) fs_.CheckReadLock(found);
}

std::unique_ptr<platform::File> Session::OpenTableFile(const std::string& fileName,
                                                       platform::OpenMode mode) {
  try {
    return OpenFile(DataFolder + Cp1252ToUtf8(fileName), mode);
  } catch (const RuntimeError& e) {
    // As in CheckTableFileReadable, only kFileNotFound leads to the case-blind path.
    if (e.number() != err::kFileNotFound) throw;
  }
  return OpenFile(TablePath(fileName), mode);
}

}  // namespace kelmora

namespace kelmora {

int Session::PageOf(std::string_view name) const {
  // Pages count from 1, so index 0 is page 1 and 0 stays free to mean none.
  for (int p = 1; p <= OpenTableCount(); ++p)
    if (EqualText(OpenTables[p - 1].TableName, name)) return p;
  return 0;
}

}  // namespace kelmora
