// Letter-case-blind lookups of file names, from listings kept while their folder stands
// still.
#include <algorithm>
#include <chrono>

#include "common/errors.h"
#include "common/text.h"
#include "platform/file_system.h"

namespace kelmora::platform {

namespace {

// The Windows-1252 form of a UTF-8 name; false when the name has characters outside it,
// whose "?" stand-ins would make different names look equal (such names are compared
// exactly only).
bool Lossless(const std::string& utf8, std::string* cp1252) {
  *cp1252 = Utf8ToCp1252(utf8);
  return Cp1252ToUtf8(*cp1252) == utf8;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// How long a folder must have stood still before its listing is kept: longer than a tick
// of the clock that stamps its changes.
constexpr int64_t kSettleNs = 100'000'000;
constexpr int64_t kNetworkSettleNs = 2'000'000'000;

// Folders remembered at most; beyond, the listings are forgotten and taken again.
constexpr size_t kMaxFolders = 64;

}  // namespace

const FolderNames::Listing* FolderNames::Names(const std::string& folder) {
  const int64_t now = NowNs();
  const std::optional<FolderStamp> stamp = fs_.StampOf(folder);
  if (auto it = folders_.find(folder);
      it != folders_.end() && stamp && it->second.settled && it->second.stamp == stamp)
    return &it->second;
  Listing listing;
  try {
    for (std::string& name : fs_.ListFiles(folder)) {
      std::string cp1252;
      if (!Lossless(name, &cp1252)) continue;
      auto [at, added] = listing.byFolded.try_emplace(UpperCase(cp1252), name);
      if (!added && name < at->second) at->second = std::move(name);
    }
  } catch (const RuntimeError&) {
    folders_.erase(folder);
    return nullptr;
  }
  listing.stamp = stamp;
  listing.settled = stamp && now - stamp->modifiedNs >=
                                 (fs_.IsNetworkFolder(folder) ? kNetworkSettleNs : kSettleNs);
  if (folders_.size() >= kMaxFolders && !folders_.count(folder)) folders_.clear();
  return &(folders_[folder] = std::move(listing));
}

std::string FolderNames::Resolve(const std::string& folder, const std::string& name) {
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  if (fs_.FileExists(base + name)) return name;
  std::string wanted;
  if (!Lossless(name, &wanted)) return name;
  // A folder that cannot be listed: the open that follows reports it.
  const Listing* names = Names(base.empty() ? "." : base);
  if (names == nullptr) return name;
  auto found = names->byFolded.find(UpperCase(wanted));
  return found == names->byFolded.end() ? name : found->second;
}

std::string ResolveFileName(FileSystem& fs, const std::string& folder, const std::string& name) {
  return FolderNames(fs).Resolve(folder, name);
}

}  // namespace kelmora::platform
