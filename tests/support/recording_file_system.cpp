/*
 * Records, as one ordered list of FileChange, what a program does through this wrapper to files
 * under one folder, so a test can rebuild any state a crash could leave. The constructor snapshots
 * the folder with ReadFolderState and gives each file a number; a file keeps its number across
 * renames, so writes made through an open RecordingFile are tied to the file, not to a name.
 * DurableChanges marks which of the first changes a later sync made lasting, CrashState replays a
 * chosen subset onto the snapshot, and Materialize writes the result to disk. Paths outside the
 * folder pass through unrecorded.
 */
#include "support/recording_file_system.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "common/errors.h"

namespace kelmora::platform {

namespace {

namespace stdfs = std::filesystem;

std::string Normal(const std::string& path) {
  // lexically_normal keeps a trailing separator, so "a/b/" stays "a/b/" until the loop strips it;
  // a lone "/" is kept.
  std::string p = stdfs::path(path).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string ParentOf(const std::string& rel) {
  const size_t slash = rel.rfind('/');
  // A top-level name gets "" as parent, which is also how Relative writes the root, so syncs of
  // the root match it.
  return slash == std::string::npos ? "" : rel.substr(0, slash);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Numbers regular files 1, 2, ... in the iterator's order, so numbers run without gaps up to
// bytes.size(); other entries are skipped. The folder has to exist, since the iterator throws
// otherwise.
FolderState ReadFolderState(const std::string& folder) {
  FolderState s;
  const std::string root = Normal(folder);
  int64_t next = 1;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    // The + 1 drops the slash after the root: root "/t/x" and entry "/t/x/temp/a" give "temp/a".
    const std::string rel = Normal(e.path().string()).substr(root.size() + 1);
    if (e.is_directory()) {
      s.folders.insert(rel);
    } else if (e.is_regular_file()) {
      s.names[rel] = next;
      s.bytes[next++] = ReadWhole(e.path().string());
    }
  }
  return s;
}

// Shared by the wrapper and every RecordingFile it opens; each method touching live or changes
// takes the mutex itself.
struct RecordingFileSystem::State {
  std::mutex mutex;
  std::string root;  // normal, without "/" at the end
  FolderState snapshot;
  // Starts as the snapshot's names; a rename moves a number to its new name and a removal drops
  // the name.
  std::map<std::string, int64_t> live;  // the names as they stand now
  int64_t nextFile = 1;
  std::vector<FileChange> changes;

  // The path relative to the root; nullopt for a path outside it.
  std::optional<std::string> Relative(const std::string& path) const {
    const std::string p = Normal(path);
    // The root itself is the empty path. The slash test keeps a sibling such as "/t/x2" from
    // counting as inside "/t/x".
    if (p == root) return std::string();
    if (p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/')
      return p.substr(root.size() + 1);
    return std::nullopt;
  }
  // Checked only in Add, so it drops file and folder syncs; Made, Removed and Renamed push their
  // changes directly.
  bool flushes = true;  // flushes are recorded
  void Add(FileChange c) {
    std::lock_guard<std::mutex> guard(mutex);
    if (!flushes && (c.kind == FileChange::Kind::kSyncFile || c.kind == FileChange::Kind::kSyncFolder))
      return;
    changes.push_back(std::move(c));
  }
  // The file a name gives now; a new number for a name not known (made by someone else).
  int64_t FileOf(const std::string& rel) {
    std::lock_guard<std::mutex> guard(mutex);
    auto it = live.find(rel);
    if (it != live.end()) return it->second;
    // No kCreate is recorded for such a file, so in a crash state it holds only the writes
    // recorded for it.
    return live[rel] = nextFile++;
  }
  int64_t Made(const std::string& rel) {
    std::lock_guard<std::mutex> guard(mutex);
    const int64_t f = nextFile++;
    // A number the name had before is left behind; its bytes stay in the snapshot under no name.
    live[rel] = f;
    changes.push_back({FileChange::Kind::kCreate, rel, "", f, 0, ""});
    return f;
  }
  void Removed(const std::string& rel) {
    std::lock_guard<std::mutex> guard(mutex);
    live.erase(rel);
    // A removal carries no file number; only the name goes.
    changes.push_back({FileChange::Kind::kRemove, rel, "", -1, 0, ""});
  }
  void Renamed(const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> guard(mutex);
    auto it = live.find(from);
    // A name not known here leaves no change.
    if (it == live.end()) return;
    const int64_t f = it->second;
    live.erase(it);
    live[to] = f;
    changes.push_back({FileChange::Kind::kRename, from, to, f, 0, ""});
  }
  void FolderSynced(const std::string& rel) {
    Add({FileChange::Kind::kSyncFolder, rel, "", -1, 0, ""});
  }
};

namespace {

// Records writes, truncations and syncs on one opened file under its number; reads and Size are
// not recorded.
class RecordingFile : public File {
 public:
  // file: the number of the file under the recorded folder; -1 for a file outside it.
  RecordingFile(std::unique_ptr<File> inner, std::shared_ptr<RecordingFileSystem::State> state,
                int64_t file)
      : inner_(std::move(inner)), state_(std::move(state)), file_(file) {}

  size_t ReadAt(uint64_t offset, void* buffer, size_t n) override {
    return inner_->ReadAt(offset, buffer, n);
  }
  void WriteAt(uint64_t offset, const void* buffer, size_t n) override {
    // Recorded only after the inner write returns, so a write that throws leaves no change; the
    // bytes are copied into the change.
    inner_->WriteAt(offset, buffer, n);
    if (file_ >= 0)
      state_->Add({FileChange::Kind::kWrite, "", "", file_, offset,
                   std::string(static_cast<const char*>(buffer), n)});
  }
  uint64_t Size() override { return inner_->Size(); }
  void Truncate(uint64_t size) override {
    inner_->Truncate(size);
    if (file_ >= 0) state_->Add({FileChange::Kind::kTruncate, "", "", file_, size, ""});
  }
  void Sync() override {
    inner_->Sync();
    if (file_ >= 0) state_->Add({FileChange::Kind::kSyncFile, "", "", file_, 0, ""});
  }
  const std::string& path() const override { return inner_->path(); }
  File& inner() { return *inner_; }

 private:
  std::unique_ptr<File> inner_;
  std::shared_ptr<RecordingFileSystem::State> state_;
  int64_t file_;
};

// Held-file calls need the inner system's own file, so a RecordingFile is unwrapped and any other
// File goes on as it is.
File& Unwrapped(File& f) {
  auto* r = dynamic_cast<RecordingFile*>(&f);
  return r != nullptr ? r->inner() : f;
}

}  // namespace

RecordingFileSystem::RecordingFileSystem(FileSystem& inner, const std::string& folder)
    : inner_(inner), state_(std::make_shared<State>()) {
  state_->root = Normal(folder);
  // The snapshot is read before any call through the wrapper, and nextFile continues after its
  // numbers, which run 1 to N.
  state_->snapshot = ReadFolderState(folder);
  state_->live = state_->snapshot.names;
  state_->nextFile = static_cast<int64_t>(state_->snapshot.bytes.size()) + 1;
}

RecordingFileSystem::~RecordingFileSystem() = default;

// Only syncs recorded from now on are dropped; with none, DurableChanges marks no other change
// lasting.
void RecordingFileSystem::LeaveOutFlushes() {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->flushes = false;
}

const FolderState& RecordingFileSystem::snapshot() const { return state_->snapshot; }

std::vector<FileChange> RecordingFileSystem::changes() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  // Returns a copy taken under the lock.
  return state_->changes;
}

std::unique_ptr<File> RecordingFileSystem::Open(const std::string& path, OpenMode mode) {
  const std::optional<std::string> rel = state_->Relative(path);
  // Asked before Open, which may make the file.
  const bool existed = inner_.FileExists(path);
  auto file = inner_.Open(path, mode);
  int64_t number = -1;
  if (rel) {
    // Opening new over an existing name is recorded as its removal and the making of a new file,
    // so writes before and after belong to different numbers.
    if (mode == OpenMode::kCreateNew) {
      // Whatever stood at the name went first, and the file is a new one.
      if (existed) state_->Removed(*rel);
      number = state_->Made(*rel);
    } else if (!existed) {
      number = state_->Made(*rel);
    } else {
      // An existing file keeps its number, so its writes land on its snapshot bytes.
      number = state_->FileOf(*rel);
    }
  }
  return std::make_unique<RecordingFile>(std::move(file), state_, number);
}

void RecordingFileSystem::CreateFolder(const std::string& path) {
  const bool existed = inner_.FolderExists(path);
  inner_.CreateFolder(path);
  // A folder that already stood records nothing.
  if (const auto rel = state_->Relative(path); rel && !existed)
    state_->Add({FileChange::Kind::kCreateFolder, *rel, "", -1, 0, ""});
}

void RecordingFileSystem::SyncFolder(const std::string& folder) {
  inner_.SyncFolder(folder);
  if (const auto rel = state_->Relative(folder)) state_->FolderSynced(*rel);
}

void RecordingFileSystem::RemoveFile(const std::string& path) {
  inner_.RemoveFile(path);
  if (const auto rel = state_->Relative(path)) state_->Removed(*rel);
}

void RecordingFileSystem::RenameFile(const std::string& from, const std::string& to) {
  inner_.RenameFile(from, to);
  const auto a = state_->Relative(from), b = state_->Relative(to);
  // A rename into the folder from outside records nothing; one out of it is recorded as a removal.
  if (a && b) state_->Renamed(*a, *b);
  else if (a) state_->Removed(*a);
}

void RecordingFileSystem::CopyFile(const std::string& from, const std::string& to) {
  // Recorded after the copy as a truncation to zero, or the making of a new file, then one write
  // of the whole target as it reads back, with no sync.
  const bool existed = inner_.FileExists(to);
  inner_.CopyFile(from, to);
  const auto rel = state_->Relative(to);
  if (!rel) return;
  int64_t number;
  if (existed) {
    number = state_->FileOf(*rel);
    state_->Add({FileChange::Kind::kTruncate, "", "", number, 0, ""});
  } else {
    number = state_->Made(*rel);
  }
  state_->Add({FileChange::Kind::kWrite, "", "", number, 0, ReadWhole(to)});
}

void RecordingFileSystem::ReplaceHeld(File& replacement, const std::string& target) {
  const std::string from = replacement.path();
  inner_.ReplaceHeld(Unwrapped(replacement), target);
  const auto a = state_->Relative(from), b = state_->Relative(target);
  if (a && b) {
    state_->Renamed(*a, *b);
    // Recorded as followed by a sync of the target's folder, and of the source's folder when it is
    // another, so DurableChanges counts the rename as lasting.
    state_->FolderSynced(ParentOf(*b));
    if (ParentOf(*a) != ParentOf(*b)) state_->FolderSynced(ParentOf(*a));
  }
}

void RecordingFileSystem::RemoveHeld(File& held) {
  const std::string path = held.path();
  inner_.RemoveHeld(Unwrapped(held));
  if (const auto rel = state_->Relative(path)) {
    state_->Removed(*rel);
    state_->FolderSynced(ParentOf(*rel));
  }
}

void RecordingFileSystem::RenameHeld(File& held, const std::string& to) {
  const std::string from = held.path();
  inner_.RenameHeld(Unwrapped(held), to);
  const auto a = state_->Relative(from), b = state_->Relative(to);
  if (a && b) {
    state_->Renamed(*a, *b);
    state_->FolderSynced(ParentOf(*b));
    if (ParentOf(*a) != ParentOf(*b)) state_->FolderSynced(ParentOf(*a));
  }
}

// Walking back through the first prefix changes, a write or truncation lasts when its file is
// synced later, a create, remove or folder creation when its parent folder is, a rename when both
// folders are; syncs count as lasting. Example: [create "a" as file 5, write to 5, sync file 5]
// with prefix 3 marks the write and the sync but not the create, since "" was never synced; with
// prefix 2 the write is unmarked too.
std::vector<bool> DurableChanges(const std::vector<FileChange>& changes, size_t prefix) {
  using Kind = FileChange::Kind;
  // A prefix past the end is cut to the list's length.
  prefix = std::min(prefix, changes.size());
  std::vector<bool> durable(prefix, false);
  // Walking back: the files and folders flushed after the change looked at.
  std::set<int64_t> filesSynced;
  std::set<std::string> foldersSynced;
  for (size_t i = prefix; i-- > 0;) {
    const FileChange& c = changes[i];
    switch (c.kind) {
      case Kind::kSyncFile:
        filesSynced.insert(c.file);
        durable[i] = true;
        break;
      case Kind::kSyncFolder:
        foldersSynced.insert(c.path);
        durable[i] = true;
        break;
      case Kind::kWrite:
      case Kind::kTruncate:
        durable[i] = filesSynced.count(c.file) > 0;
        break;
      case Kind::kCreate:
      case Kind::kRemove:
      case Kind::kCreateFolder:
        durable[i] = foldersSynced.count(ParentOf(c.path)) > 0;
        break;
      case Kind::kRename:
        durable[i] = foldersSynced.count(ParentOf(c.path)) > 0 &&
                     foldersSynced.count(ParentOf(c.to)) > 0;
        break;
    }
  }
  return durable;
}

// Applies the first prefix changes to a copy of the snapshot, skipping each one keep marks false;
// changes past keep's end are applied. A change whose folder does not stand at that point loses
// its name, not its bytes.
FolderState CrashState(const FolderState& snapshot, const std::vector<FileChange>& changes,
                       size_t prefix, const std::vector<bool>& keep) {
  using Kind = FileChange::Kind;
  FolderState s = snapshot;
  const auto folderStands = [&s](const std::string& rel) {
    const std::string parent = ParentOf(rel);
    return parent.empty() || s.folders.count(parent) > 0;
  };
  for (size_t i = 0; i < prefix && i < changes.size(); ++i) {
    if (i < keep.size() && !keep[i]) continue;
    const FileChange& c = changes[i];
    switch (c.kind) {
      case Kind::kCreate:
        s.bytes[c.file];  // the file exists, empty unless its writes are kept
        if (folderStands(c.path)) s.names[c.path] = c.file;
        break;
      case Kind::kWrite: {
        std::string& b = s.bytes[c.file];
        // A write past the end fills the gap with zeros: bytes "ab" and a write of "xy" at offset
        // 4 give "ab\0\0xy".
        if (b.size() < c.offset + c.bytes.size()) b.resize(c.offset + c.bytes.size(), '\0');
        b.replace(c.offset, c.bytes.size(), c.bytes);
        break;
      }
      case Kind::kTruncate:
        // Shrinks, or grows with zeros, to the length kept in offset.
        s.bytes[c.file].resize(c.offset, '\0');
        break;
      case Kind::kRename: {
        auto it = s.names.find(c.path);
        // A rename whose source name is gone or whose target folder does not stand changes
        // nothing; an existing target name is replaced.
        if (it == s.names.end() || !folderStands(c.to)) break;
        const int64_t f = it->second;
        s.names.erase(it);
        s.names[c.to] = f;
        break;
      }
      case Kind::kRemove:
        // Only the name goes; the bytes stay under the number.
        s.names.erase(c.path);
        break;
      case Kind::kCreateFolder:
        if (folderStands(c.path)) s.folders.insert(c.path);
        break;
      case Kind::kSyncFile:
      // Syncs change no contents; they matter only to DurableChanges.
      case Kind::kSyncFolder:
        break;
    }
  }
  // Names in a folder that is not there are not there either.
  for (auto it = s.names.begin(); it != s.names.end();)
    it = folderStands(it->first) ? std::next(it) : s.names.erase(it);
  return s;
}

// Wipes folder, ignoring any error such as its absence, and builds the state in it: folders first,
// then each name with its number's bytes, or empty when the number has none.
void Materialize(const FolderState& state, const std::string& folder) {
  std::error_code ec;
  stdfs::remove_all(folder, ec);
  stdfs::create_directories(folder);
  for (const std::string& f : state.folders) stdfs::create_directories(folder + "/" + f);
  for (const auto& [name, file] : state.names) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    const auto it = state.bytes.find(file);
    if (it != state.bytes.end()) out << it->second;
  }
}

}  // namespace kelmora::platform
