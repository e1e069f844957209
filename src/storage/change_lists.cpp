#include "storage/change_lists.h"

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>

#include "common/errors.h"
#include "common/text.h"
#include "definitions/column.h"
#include "storage/rewrite.h"
#include "storage/session.h"
#include "storage/table_files.h"
#include "storage/table_locks.h"

namespace kelmora {

namespace {
// The ending of the name of a snapshot's copy of a table file in the work folder.
constexpr std::string_view kSnapshotCopySuffix = ".kelmora-undo";
}  // namespace

namespace {

using Copies = std::vector<std::pair<int, std::string>>;  // file number, path of its copy

// The fields of a line of a list, between its tabs.
std::vector<std::string> TabFields(const std::string& line) {
  std::vector<std::string> fields;
  for (size_t at = 0;;) {
    const size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return fields;
    at = tab + 1;
  }
}

// Puts the copies back in the place of the files the lock set holds, and removes the
// files held that have no copy (added by the change).
void PutBack(platform::FileSystem& fs, TableLockSet& locks, const Copies& copies) {
  std::set<int> copied;
  for (const auto& [n, copy] : copies) {
    auto from = fs.Open(copy, platform::OpenMode::kRead);
    FileRewrite back(fs, locks.Path(n));
    CopyBytes(*from, back.file());
    locks.Hold(n, back.Commit(locks.File(n)));
    copied.insert(n);
  }
  for (int n = kDataFileNumber; n <= kMaxIndexes; ++n) {
    if (copied.count(n) || locks.File(n) == nullptr) continue;
    fs.RemoveHeld(*locks.File(n));
    locks.Hold(n, nullptr);
  }
}

// The folder holding path, ending with "/".
std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('/') + 1); }

// Removes the list first, so that an interruption here leaves no list naming copies gone.
// The removal is flushed before the copies go: a list that came back after a power cut
// would take back a change that stands.
void RemoveSnapshot(platform::FileSystem& fs, const std::string& list, const Copies& copies) {
  try {
    if (fs.FileExists(list)) {
      fs.RemoveFile(list);
      fs.SyncFolder(FolderOf(list));
    }
    for (const auto& [n, copy] : copies)
      if (fs.FileExists(copy)) fs.RemoveFile(copy);
  } catch (const RuntimeError&) {
    // A copy left in temp/ does no harm; a list left behind is dealt with next time.
  }
}

// The list: the table's name, then, for the snapshot of a ChangeUnit, "@", a tab and the
// name of the unit's list, then one line for each copy: its file number, a tab and the
// name of the copy in temp/.
std::string ListText(const std::string& tableName, const std::string& unitList,
                     const Copies& copies) {
  std::string text = tableName + "\n";
  if (!unitList.empty()) text += "@\t" + unitList.substr(unitList.find_last_of('/') + 1) + "\n";
  for (const auto& [n, copy] : copies)
    text += std::to_string(n) + "\t" + copy.substr(copy.find_last_of('/') + 1) + "\n";
  return text;
}

struct SnapshotList {
  Copies copies;     // paths in temp/
  std::string unit;  // path of the unit's list in temp/; empty for a snapshot of its own
};

// What a list names, or nullopt when the list is not one this program wrote for
// tableName or a copy is missing.
std::optional<SnapshotList> ReadList(platform::FileSystem& fs, const std::string& list,
                                     const std::string& tableName) {
  auto f = fs.Open(list, platform::OpenMode::kRead);
  const std::string text = f->ReadString(0, 1 << 16);
  const std::string temp = list.substr(0, list.find_last_of('/') + 1);
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != tableName) return std::nullopt;
  SnapshotList out;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || line.find('/') != std::string::npos)
      return std::nullopt;
    if (line.substr(0, tab) == "@") {
      out.unit = temp + line.substr(tab + 1);
      if (!out.unit.ends_with(kChangeListSuffix)) return std::nullopt;
      continue;
    }
    int n = 0;
    try {
      n = std::stoi(line.substr(0, tab));
    } catch (const std::exception&) {
      return std::nullopt;
    }
    const std::string copy = temp + line.substr(tab + 1);
    if (n < kDataFileNumber || n > kMaxIndexes || !copy.ends_with(kSnapshotCopySuffix) ||
        !fs.FileExists(copy))
      return std::nullopt;
    out.copies.emplace_back(n, copy);
  }
  return out;  // no copy: the table had no file, and every file it has now goes
}

// Takes tableName's locks and, when its snapshot's list is there, puts the table back
// from it (a change interrupted before it finished); a list that is not whole is left
// alone. The locks go on return.
void PutBackUnderLocks(Session& s, const std::string& folder, const std::string& tableName) {
  platform::FileSystem& fs = s.fs();
  TableLockSet locks(s, folder, tableName);
  const std::string list = SnapshotListPath(folder, tableName);
  if (!fs.FileExists(list)) return;
  const std::optional<SnapshotList> listed = ReadList(fs, list, tableName);
  if (!listed) return;  // not a whole list of this table: left alone
  PutBack(fs, locks, listed->copies);
  RemoveSnapshot(fs, list, listed->copies);
}

std::string ChangeListPath(const std::string& folder, const std::string& owner) {
  return WorkFolder(folder) + Cp1252ToUtf8(DataFileName(owner)) + std::string(kChangeListSuffix);
}

// A unit's list: its owner, then "snapshot", a tab and a table's name for each table
// snapshot, and "rename", a tab, the old name, a tab and the new name for a rename.
struct UnitList {
  std::string owner;
  std::vector<std::string> snapshots;
  std::string from, to;  // the rename, when there is one
};

std::optional<UnitList> ReadUnitList(platform::FileSystem& fs, const std::string& folder,
                                     const std::string& list) {
  std::string text;
  {
    auto f = fs.Open(list, platform::OpenMode::kRead);
    text = f->ReadString(0, 1 << 16);
  }
  std::istringstream lines(text);
  UnitList out;
  if (!std::getline(lines, out.owner) || out.owner.empty() ||
      ChangeListPath(folder, out.owner) != list)
    return std::nullopt;
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> fields = TabFields(line);
    if (fields.size() == 2 && fields[0] == "snapshot" && !fields[1].empty()) {
      out.snapshots.push_back(fields[1]);
    } else if (fields.size() == 3 && fields[0] == "rename" && !fields[1].empty() &&
               !fields[2].empty()) {
      out.from = fields[1];
      out.to = fields[2];
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Takes back the whole change a unit's list names: the renamed files get their old names,
// then every snapshot listed is put back; the list goes last. A list that is not whole is
// left alone. Returns the unit's owner; empty when nothing was done.
std::string TakeBackListedUnit(Session& s, const std::string& folder, const std::string& list) {
  platform::FileSystem& fs = s.fs();
  const std::optional<UnitList> unit = ReadUnitList(fs, folder, list);
  if (!unit) return "";
  if (!unit->from.empty()) {
    TableLockSet renamed(s, folder, unit->to);
    for (int n = kDataFileNumber; n <= kMaxIndexes; ++n) {
      if (renamed.File(n) == nullptr) continue;
      const std::string back = s.PathIn(folder, TableFileName(unit->from, n));
      if (!fs.FileExists(back)) renamed.MoveTo(n, back);
    }
  }
  for (const std::string& table : unit->snapshots) PutBackUnderLocks(s, folder, table);
  fs.RemoveFile(list);
  fs.SyncFolder(FolderOf(list));
  return unit->owner;
}

// The change of tableName's snapshot list in folder taken back (a snapshot of its own, or
// the whole unit it belongs to); a snapshot whose unit's list is gone belongs to a change
// that stands, and only goes. Returns the table or unit owner put back; empty when none.
std::string RecoverSnapshot(Session& s, const std::string& folder, const std::string& tableName) {
  platform::FileSystem& fs = s.fs();
  const std::string list = SnapshotListPath(folder, tableName);
  const std::optional<SnapshotList> listed = ReadList(fs, list, tableName);
  if (!listed) return "";
  if (listed->unit.empty()) {
    PutBackUnderLocks(s, folder, tableName);
    return fs.FileExists(list) ? "" : tableName;
  }
  if (fs.FileExists(listed->unit)) return TakeBackListedUnit(s, folder, listed->unit);
  RemoveSnapshot(fs, list, listed->copies);
  return "";
}

std::string RedoPath(const std::string& folder, const std::string& tableName,
                     std::string_view suffix) {
  return WorkFolder(folder) + Cp1252ToUtf8(DataFileName(tableName)) + std::string(suffix);
}

// Writes the rows of a rows file (records of a little-endian Long row number and rowLength
// stored bytes) into data, each run of rows that follow each other in one write.
void WriteListedRows(platform::File& rows, platform::File& data, int32_t rowLength) {
  const size_t length = static_cast<size_t>(rowLength), record = 4 + length;
  const size_t perChunk = std::max<size_t>(1, (4 << 20) / record);
  std::string run;
  int64_t first = 0, next = 0;
  const auto flush = [&] {
    if (!run.empty())
      data.WriteAt(static_cast<uint64_t>(first - 1) * length, run.data(), run.size());
    run.clear();
  };
  for (uint64_t at = 0;;) {
    const std::string chunk = rows.ReadString(at, perChunk * record);
    if (chunk.size() < record) break;
    at += chunk.size() - chunk.size() % record;
    for (size_t i = 0; i + record <= chunk.size(); i += record) {
      uint32_t v = 0;
      for (int b = 3; b >= 0; --b)
        v = (v << 8) | static_cast<unsigned char>(chunk[i + static_cast<size_t>(b)]);
      const int64_t row = static_cast<int32_t>(v);
      if (row < 1)
        throw RuntimeError(err::kBadFileNameOrNumber,
                           "a listed row numbered " + std::to_string(row));
      if (run.empty() || row != next || run.size() >= (4u << 20)) {
        flush();
        first = row;
      }
      run.append(chunk, i + 4, length);
      next = row + 1;
    }
  }
  flush();
}

// What a BatchRedo list names: its rows' length and file, and the new files.
struct RedoList {
  int32_t rowLength = 0;
  std::string rows;                                   // path in temp/
  std::vector<std::pair<int, std::string>> newFiles;  // file number, path in the folder
};

// The list of tableName's write of many rows, or nullopt when it is not whole or not one
// this program wrote for tableName.
std::optional<RedoList> ReadRedoList(platform::FileSystem& fs, const std::string& folder,
                                     const std::string& tableName) {
  const std::string list = RedoPath(folder, tableName, kRedoListSuffix);
  std::string text;
  {
    auto f = fs.Open(list, platform::OpenMode::kRead);
    text = f->ReadString(0, 1 << 16);
  }
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != tableName) return std::nullopt;
  RedoList out;
  for (; std::getline(lines, line);) {
    const std::vector<std::string> fields = TabFields(line);
    for (const std::string& f : fields)
      if (f.empty() || f.find('/') != std::string::npos) return std::nullopt;
    try {
      if (fields.size() == 2 && fields[0] == "rowlength") {
        out.rowLength = std::stoi(fields[1]);
      } else if (fields.size() == 2 && fields[0] == "rows" &&
                 fields[1].ends_with(kRedoRowsSuffix)) {
        out.rows = WorkFolder(folder) + fields[1];
      } else if (fields.size() == 3 && fields[0] == "file" && IsRewriteFileName(fields[2])) {
        const int n = std::stoi(fields[1]);
        if (n < 0 || n > kMaxIndexes) return std::nullopt;
        out.newFiles.emplace_back(n, folder + fields[2]);
      } else {
        return std::nullopt;
      }
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (out.rowLength <= 0 || out.rows.empty() || !fs.FileExists(out.rows)) return std::nullopt;
  return out;
}

// Finishes tableName's write of many rows that a crash interrupted, under the table's
// locks: the rows written again, the new files not yet in place renamed into place, then
// the list and the rows go. A list that is not whole is left alone. Returns whether it
// finished one.
bool FinishListedBatch(Session& s, const std::string& folder, const std::string& tableName) {
  platform::FileSystem& fs = s.fs();
  const std::optional<RedoList> listed = ReadRedoList(fs, folder, tableName);
  if (!listed) return false;
  TableLockSet locks(s, folder, tableName);
  platform::File* data = locks.File(kDataFileNumber);
  if (data == nullptr) return false;
  {
    auto rows = fs.Open(listed->rows, platform::OpenMode::kRead);
    WriteListedRows(*rows, *data, listed->rowLength);
  }
  data->Sync();
  for (const auto& [n, path] : listed->newFiles) {
    // Never a link planted at the name: what was renamed into place is gone from there.
    if (!fs.FileExists(path) || fs.IsLink(path)) continue;
    auto file = fs.Open(path, platform::OpenMode::kReadWrite);
    file->Sync();
    fs.ReplaceHeld(*file, locks.Path(n));
    locks.Hold(n, std::move(file));
  }
  fs.RemoveFile(RedoPath(folder, tableName, kRedoListSuffix));
  try {
    fs.RemoveFile(listed->rows);
  } catch (const RuntimeError&) {
    // Rows left in temp/ do no harm: no list names them.
  }
  return true;
}

}  // namespace

BatchRedo::BatchRedo(platform::FileSystem& fs, TableLockSet& locks, int32_t rowLength)
    : fs_(fs),
      locks_(locks),
      rowLength_(rowLength),
      list_(RedoPath(locks.folder(), locks.tableName(), kRedoListSuffix)),
      rowsPath_(RedoPath(locks.folder(), locks.tableName(), kRedoRowsSuffix)) {
  EnsureOwnFolder(fs, WorkFolder(locks.folder()));
  rewrite_ = std::make_unique<FileRewrite>(fs, rowsPath_);
  writer_ = std::make_unique<SequentialWriter>(rewrite_->file());
}

BatchRedo::~BatchRedo() {
  writer_.reset();
  rewrite_.reset();
  rows_.reset();
  if (listed_) return;  // a list that could not go stays, for the change to be finished
  try {
    if (fs_.FileExists(rowsPath_)) fs_.RemoveFile(rowsPath_);
  } catch (const RuntimeError&) {
  }
}

void BatchRedo::AddRow(int32_t row, std::string_view stored) {
  char number[4];
  for (int b = 0; b < 4; ++b)
    number[b] = static_cast<char>((static_cast<uint32_t>(row) >> (8 * b)) & 0xFF);
  writer_->Add(std::string_view(number, 4));
  writer_->Add(stored.substr(0, static_cast<size_t>(rowLength_)));
}

void BatchRedo::Commit(const std::vector<std::pair<int, std::string>>& newFiles) {
  writer_->Flush();
  writer_.reset();
  rows_ = rewrite_->Commit(nullptr);
  rewrite_.reset();
  const auto name = [](const std::string& path) { return path.substr(path.find_last_of('/') + 1); };
  std::string text = locks_.tableName() + "\nrowlength\t" + std::to_string(rowLength_) +
                     "\nrows\t" + name(rowsPath_) + "\n";
  for (const auto& [n, path] : newFiles)
    text += "file\t" + std::to_string(n) + "\t" + name(path) + "\n";
  FileRewrite list(fs_, list_);
  list.file().WriteString(0, text);
  list.Commit(nullptr);
  listed_ = true;
}

void BatchRedo::WriteRows(platform::File& data) { WriteListedRows(*rows_, data, rowLength_); }

void BatchRedo::End() {
  if (listed_) {
    fs_.RemoveFile(list_);
    listed_ = false;
  }
  rows_.reset();
  try {
    if (fs_.FileExists(rowsPath_)) fs_.RemoveFile(rowsPath_);
  } catch (const RuntimeError&) {
    // Rows left in temp/ do no harm: no list names them.
  }
}

std::string SnapshotListPath(const std::string& folder, const std::string& tableName) {
  return WorkFolder(folder) + Cp1252ToUtf8(DataFileName(tableName)) +
         std::string(kSnapshotListSuffix);
}

TableSnapshot::TableSnapshot(platform::FileSystem& fs, TableLockSet& locks,
                             const std::string& unitList)
    : fs_(fs), locks_(locks), list_(SnapshotListPath(locks.folder(), locks.tableName())) {
  const std::string temp = WorkFolder(locks.folder());
  EnsureOwnFolder(fs, temp);
  try {
    for (int n = kDataFileNumber; n <= kMaxIndexes; ++n) {
      platform::File* f = locks.File(n);
      if (f == nullptr) continue;
      const std::string path = locks.Path(n);
      const std::string copy =
          temp + path.substr(path.find_last_of('/') + 1) + std::string(kSnapshotCopySuffix);
      copies_.emplace_back(n, copy);
      CopyOpenFile(fs, *f, copy);
    }
    // The list comes last, flushed, once every copy is whole.
    FileRewrite list(fs, list_);
    list.file().WriteString(0, ListText(locks.tableName(), unitList, copies_));
    list.Commit(nullptr);
  } catch (...) {
    RemoveSnapshot(fs, list_, copies_);
    throw;
  }
}

TableSnapshot::~TableSnapshot() {
  if (!keep_) RemoveSnapshot(fs_, list_, copies_);
}

bool TableSnapshot::Restore() noexcept {
  keep_ = true;  // until every file is back
  try {
    PutBack(fs_, locks_, copies_);
  } catch (const RuntimeError&) {
    return false;
  }
  keep_ = false;
  return true;
}

void RecoverInterruptedChange(Session& s, const std::string& folder, const std::string& tableName) {
  // A change this session runs on the table is its own, never one to take back.
  if (s.Holds(s.PathIn(folder, DataFileName(tableName)))) return;
  if (s.fs().FileExists(SnapshotListPath(folder, tableName))) RecoverSnapshot(s, folder, tableName);
  if (const std::string unit = ChangeListPath(folder, tableName); s.fs().FileExists(unit))
    TakeBackListedUnit(s, folder, unit);
  if (s.fs().FileExists(RedoPath(folder, tableName, kRedoListSuffix)))
    FinishListedBatch(s, folder, tableName);
}

ChangeUnit::ChangeUnit(Session& s, const std::string& folder, const std::string& owner)
    : s_(s), folder_(folder), owner_(owner), list_(ChangeListPath(folder, owner)) {
  EnsureOwnFolder(s.fs(), WorkFolder(folder));
  WriteList();
}

ChangeUnit::~ChangeUnit() {
  if (!done_) TakeBack();
}

void ChangeUnit::WriteList() {
  std::string text = owner_ + "\n";
  for (const std::string& t : snapshotTables_) text += "snapshot\t" + t + "\n";
  if (renamed_ != nullptr) text += "rename\t" + renamedFrom_ + "\t" + renamedTo_ + "\n";
  FileRewrite list(s_.fs(), list_);
  list.file().WriteString(0, text);
  listFile_ = list.Commit(listFile_.get());
}

void ChangeUnit::Snapshot(TableLockSet& locks) {
  snapshotTables_.push_back(locks.tableName());
  WriteList();
  snapshots_.push_back(std::make_unique<TableSnapshot>(s_.fs(), locks, list_));
}

void ChangeUnit::Rename(TableLockSet& from, const std::string& to) {
  renamed_ = &from;
  renamedFrom_ = from.tableName();
  renamedTo_ = to;
  for (int n = kDataFileNumber; n <= kMaxIndexes; ++n) originalPaths_[n - kDataFileNumber] = from.Path(n);
  WriteList();
  for (int n = kDataFileNumber; n <= kMaxIndexes; ++n)
    if (from.File(n) != nullptr) from.MoveTo(n, s_.PathIn(folder_, TableFileName(to, n)));
}

void ChangeUnit::Commit() { End(); }

void ChangeUnit::End() {
  s_.fs().RemoveHeld(*listFile_);
  listFile_.reset();
  done_ = true;
  snapshots_.clear();  // the copies and their lists go
}

bool ChangeUnit::TakeBack() noexcept {
  if (done_) return true;
  bool whole = true;
  if (renamed_ != nullptr) {
    for (int n = kDataFileNumber; n <= kMaxIndexes; ++n) {
      const std::string& back = originalPaths_[n - kDataFileNumber];
      if (renamed_->File(n) == nullptr || renamed_->Path(n) == back) continue;
      try {
        renamed_->MoveTo(n, back);
      } catch (const RuntimeError&) {
        whole = false;
      }
    }
  }
  for (auto it = snapshots_.rbegin(); it != snapshots_.rend(); ++it)
    if (!(*it)->Restore()) whole = false;
  if (!whole) return false;  // the list stays for the next start-up
  try {
    End();
  } catch (const RuntimeError&) {
    return false;
  }
  return true;
}

NameClaim::NameClaim(Session& s, const std::string& folder, const std::string& tableName)
    : fs_(s.fs()) {
  const std::string temp = WorkFolder(folder);
  EnsureOwnFolder(fs_, temp);
  lock_ = fs_.Open(temp + Cp1252ToUtf8(UpperCase(DataFileName(Trim(tableName)))) +
                       std::string(kNameClaimSuffix),
                   platform::OpenMode::kLock);
}

NameClaim::~NameClaim() {
  try {
    fs_.RemoveHeld(*lock_);
  } catch (const RuntimeError&) {
    // A lock file left in temp/ only stands until the next claim of the name.
  }
}

std::vector<std::string> RecoverInterruptedChanges(Session& s, const std::string& folder) {
  std::vector<std::string> recovered;
  const std::string temp = WorkFolder(folder);
  platform::FileSystem& fs = s.fs();
  try {
    if (!fs.FolderExists(temp)) return recovered;
    std::vector<std::string> names = fs.ListFiles(temp);
    // Units first: the snapshots of a unit taken back go with it.
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string& n) { return n.ends_with(kChangeListSuffix); });
    for (const std::string& name : names) {
      try {
        if (name.size() > kChangeListSuffix.size() && name.ends_with(kChangeListSuffix)) {
          if (!fs.FileExists(temp + name)) continue;
          if (std::string owner = TakeBackListedUnit(s, folder, temp + name); !owner.empty())
            recovered.push_back(owner);
          continue;
        }
        if (name.size() > kRedoListSuffix.size() && name.ends_with(kRedoListSuffix)) {
          std::string tableName;
          {
            auto f = fs.Open(temp + name, platform::OpenMode::kRead);
            tableName = f->ReadString(0, 256);
          }
          tableName = tableName.substr(0, tableName.find('\n'));
          if (tableName.empty() || RedoPath(folder, tableName, kRedoListSuffix) != temp + name)
            continue;
          FinishListedBatch(s, folder, tableName);  // finished, not put back
          continue;
        }
        if (name.size() <= kSnapshotListSuffix.size() || !name.ends_with(kSnapshotListSuffix) ||
            !fs.FileExists(temp + name))
          continue;
        std::string tableName;
        {
          auto f = fs.Open(temp + name, platform::OpenMode::kRead);
          tableName = f->ReadString(0, 256);
        }
        tableName = tableName.substr(0, tableName.find('\n'));
        if (tableName.empty() || SnapshotListPath(folder, tableName) != temp + name) continue;
        // Refused while someone works on it.
        if (std::string put = RecoverSnapshot(s, folder, tableName); !put.empty())
          recovered.push_back(put);
      } catch (const RuntimeError&) {
        // In use, or out of reach: left for a later start-up.
      }
    }
  } catch (const RuntimeError&) {
  }
  return recovered;
}

}  // namespace kelmora
