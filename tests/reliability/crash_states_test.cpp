// Every writing command of kelmora-cli run once with every file change it makes recorded;
// then each state a power cut during or after the command may leave on the disk is built
// in a folder of its own and started as the next start-up would start it. A power cut
// keeps only what was flushed: a file's writes are kept for sure once that file was
// flushed after them, a name made, renamed or removed once its folder was flushed after
// it; each change not yet flushed may be lost or kept, whatever became of the others. For
// every prefix of the changes, several such mixes are built (the changes not flushed all
// kept, all lost, each name change lost alone, then mixes drawn from a fixed seed). Each
// state must pass the integrity check after at most one reorganization of each table it
// refuses, and hold every table's rows as before the command or as after it; once the
// command has said it is done (every change made), as after it, with no reorganization.
// Then a few states whose change the next start-up takes back are started with their
// changes recorded in turn, and the states of a power cut during that start-up are
// checked the same way.
//
// KELMORA_CRASH_STATES sets how many states each prefix may build (64 unless set; 512 for
// a longer run), KELMORA_CRASH_SEED the seed of the mixes, KELMORA_CRASH_RECOVERIES how
// many start-ups taking a change back are cut in turn (4); KELMORA_CRASH_LIST=1 prints
// each command's changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/file_system.h"
#include "platform/temp_folder.h"
#include "support/command_folder.h"
#include "support/recording_file_system.h"

namespace kelmora {
namespace {

using platform::FileChange;
using platform::FolderState;
using testing::CommandOutcome;
using testing::Contents;
using testing::FolderBytes;
using testing::WritingCommand;

size_t EnvNumber(const char* name, size_t otherwise) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : otherwise;
}

// The names the files bore, by number (the last name of each).
using FileNames = std::map<int64_t, std::string>;
FileNames NamesOf(const FolderState& snapshot, const std::vector<FileChange>& changes) {
  FileNames names;
  for (const auto& [name, file] : snapshot.names) names[file] = name;
  for (const FileChange& c : changes) {
    if (c.kind == FileChange::Kind::kCreate) names[c.file] = c.path;
    if (c.kind == FileChange::Kind::kRename) names[c.file] = c.to;
  }
  return names;
}

std::string Describe(const FileChange& c, const FileNames& names) {
  using Kind = FileChange::Kind;
  const auto it = names.find(c.file);
  const std::string file = it == names.end() ? "?" : it->second;
  switch (c.kind) {
    case Kind::kCreate:
      return "make " + c.path;
    case Kind::kWrite:
      return "write " + file + " at " + std::to_string(c.offset) + " (" +
             std::to_string(c.bytes.size()) + " bytes)";
    case Kind::kTruncate:
      return "truncate " + file + " to " + std::to_string(c.offset);
    case Kind::kSyncFile:
      return "flush " + file;
    case Kind::kRename:
      return "rename " + c.path + " to " + c.to;
    case Kind::kRemove:
      return "remove " + c.path;
    case Kind::kCreateFolder:
      return "make folder " + c.path;
    case Kind::kSyncFolder:
      return "flush folder '" + c.path + "'";
  }
  return "";
}

bool NameChange(const FileChange& c) {
  using Kind = FileChange::Kind;
  return c.kind == Kind::kCreate || c.kind == Kind::kRename || c.kind == Kind::kRemove ||
         c.kind == Kind::kCreateFolder;
}

// One text for a state, to build and check each distinct state once.
size_t Signature(const FolderState& s) {
  std::string all;
  for (const auto& f : s.folders) all += "d " + f + "\n";
  for (const auto& [name, file] : s.names) {
    const auto it = s.bytes.find(file);
    all += "f " + name + " " + std::to_string(it == s.bytes.end() ? 0 : it->second.size()) + "\n";
    if (it != s.bytes.end()) all += it->second;
  }
  return std::hash<std::string>{}(all);
}

// The keep masks of one prefix: at most budget of them, each a change kept (true) or lost.
std::vector<std::vector<bool>> MasksOf(const std::vector<FileChange>& changes, size_t prefix,
                                       const std::vector<bool>& durable, size_t budget,
                                       std::mt19937_64& random) {
  std::vector<size_t> open;  // the changes not flushed
  for (size_t i = 0; i < prefix; ++i)
    if (!durable[i]) open.push_back(i);
  std::vector<std::vector<bool>> masks;
  masks.push_back(std::vector<bool>(prefix, true));  // as a kill would leave it
  if (open.empty()) return masks;
  masks.push_back(durable);  // only what was flushed
  // Each change of a name lost alone: the order of the names is what recovery reads.
  for (size_t i : open) {
    if (masks.size() >= (budget + 1) / 2 + 1) break;
    if (!NameChange(changes[i])) continue;
    std::vector<bool> keep(prefix, true);
    keep[i] = false;
    masks.push_back(std::move(keep));
  }
  std::bernoulli_distribution coin(0.5);
  while (masks.size() < budget) {
    std::vector<bool> keep = durable;
    for (size_t i : open) keep[i] = coin(random);
    masks.push_back(std::move(keep));
    if (open.size() < 4 && masks.size() >= (size_t{1} << open.size()) + 1) break;
  }
  return masks;
}

// The model of a power cut, on a record made by hand: a file made, written and flushed,
// its folder flushed, then renamed and written again without a flush.
TEST(CrashStateModel, KeepsForSureOnlyWhatAFlushCovers) {
  using Kind = FileChange::Kind;
  FolderState snapshot;
  snapshot.names["old"] = 1;
  snapshot.bytes[1] = "before";
  const std::vector<FileChange> changes{
      {Kind::kCreate, "a", "", 2, 0, ""},        {Kind::kWrite, "", "", 2, 0, "xy"},
      {Kind::kSyncFile, "", "", 2, 0, ""},       {Kind::kSyncFolder, "", "", -1, 0, ""},
      {Kind::kRename, "a", "b", 2, 0, ""},       {Kind::kWrite, "", "", 2, 0, "z"},
      {Kind::kRemove, "old", "", -1, 0, ""},     {Kind::kCreateFolder, "t", "", -1, 0, ""},
      {Kind::kCreate, "t/list", "", 3, 0, ""},   {Kind::kSyncFolder, "t", "", -1, 0, ""}};
  const std::vector<bool> durable = platform::DurableChanges(changes, changes.size());
  // The list's name is flushed in t/, but t/ itself never in its parent.
  EXPECT_EQ(durable, (std::vector<bool>{true, true, true, true, false, false, false, false,
                                        true, true}));

  const FolderState flushed = platform::CrashState(snapshot, changes, changes.size(), durable);
  EXPECT_EQ(flushed.names, (std::map<std::string, int64_t>{{"a", 2}, {"old", 1}}));
  EXPECT_EQ(flushed.bytes.at(2), "xy");
  EXPECT_TRUE(flushed.folders.empty());  // t/ lost, and the list in it with it

  const FolderState kept =
      platform::CrashState(snapshot, changes, changes.size(), std::vector<bool>(changes.size(), true));
  EXPECT_EQ(kept.names, (std::map<std::string, int64_t>{{"b", 2}, {"t/list", 3}}));
  EXPECT_EQ(kept.bytes.at(2), "zy");

  // The rename lost, the later write kept: the file keeps its first name, with the write.
  std::vector<bool> mix(changes.size(), true);
  mix[4] = false;
  const FolderState mixed = platform::CrashState(snapshot, changes, 6, mix);
  EXPECT_EQ(mixed.names, (std::map<std::string, int64_t>{{"a", 2}, {"old", 1}}));
  EXPECT_EQ(mixed.bytes.at(2), "zy");
}

// What one exploration of a command found.
struct Exploration {
  size_t changes = 0, built = 0, checked = 0;
  // Start-ups that took a change cut short back, and the states of power cuts during them.
  size_t recoveries = 0, recoveryBuilt = 0, recoveryChecked = 0;
  std::vector<std::string> faults;  // one for each state that is not sound (3 at most)
};

// Runs command c on a copy of the folder at from (its "@/" files in files) through a
// recording file system, then builds and checks the states a power cut may leave. With
// flushes false, the flushes the command makes are not recorded: as if it made none; with
// workFolder false, the command starts on a folder without temp/, which it makes.
void Explore(const WritingCommand& c, const std::string& from, const std::string& files,
             bool flushes, Exploration& found, bool workFolder = true) {
  const std::string folder = files + "run";
  const std::string crash = files + "crash";
  auto real = platform::NewPosixFileSystem();

  testing::CopyFolder(from, folder);
  const Contents before = testing::ReadAll(*real, folder, true);
  const FolderBytes beforeBytes = testing::TopLevelFiles(folder);
  if (!workFolder) std::filesystem::remove_all(folder + "/temp");
  platform::RecordingFileSystem recording(*real, folder);
  if (!flushes) recording.LeaveOutFlushes();
  const CommandOutcome done = testing::RunOn(recording, testing::CommandArgs(c, folder, files));
  ASSERT_EQ(done.status, 0) << c.name << ": " << done.err;
  const Contents after = testing::ReadAll(*real, folder, true);
  const FolderBytes afterBytes = testing::TopLevelFiles(folder);
  ASSERT_EQ(testing::RunOn(*real, {folder, "check"}).status, 0) << c.name;
  const std::vector<FileChange> changes = recording.changes();
  ASSERT_FALSE(changes.empty()) << c.name << " changed nothing";
  found.changes = changes.size();
  const FileNames fileNames = NamesOf(recording.snapshot(), changes);
  if (EnvNumber("KELMORA_CRASH_LIST", 0) != 0)
    for (size_t i = 0; i < changes.size(); ++i)
      std::printf("%s %zu: %s\n", c.name, i + 1, Describe(changes[i], fileNames).c_str());

  std::set<std::string> names;
  for (const auto* side : {&before, &after})
    for (const auto& [t, rows] : *side) names.insert(t);

  // The fault of the state in crash; empty when it is sound.
  const auto fault = [&](bool mustBeAfter) -> std::string {
    const FolderBytes now = testing::TopLevelFiles(crash);
    if (!testing::ChangeListed(crash) &&
        (now == afterBytes || (!mustBeAfter && now == beforeBytes)))
      return "";
    bool reorganized = false;
    // The start-up of check takes back a change a list in temp/ names.
    const CommandOutcome check = testing::RunOn(*real, {crash, "check"});
    if (mustBeAfter) {
      // Done means done: every table file as the command left it, nothing taken back.
      if (check.status != 0)
        return "the command said done, yet check refuses:\n" + check.out + check.err;
      std::string differ;
      const FolderBytes started = testing::TopLevelFiles(crash);
      for (const FolderBytes* side : {&started, &afterBytes})
        for (const auto& [name, bytes] : *side) {
          const auto a = started.find(name), b = afterBytes.find(name);
          if ((a == started.end() || b == afterBytes.end() || a->second != b->second) &&
              differ.find(" " + name + "\n") == std::string::npos)
            differ += " " + name + "\n";
        }
      if (differ.empty()) return "";
      return "the command said done, yet these files are not as it left them:\n" + differ;
    }
    if (check.status != 0) {
      reorganized = true;
      if (const auto failed = testing::ReorganizeRefused(*real, crash, names); !failed.empty())
        return "table " + failed.front() + " could not be reorganized";
      const CommandOutcome again = testing::RunOn(*real, {crash, "check"});
      if (again.status != 0) return "check refuses after reorganizing:\n" + again.out + again.err;
    }
    const Contents rowsNow = testing::ReadAll(*real, crash, !reorganized);
    std::set<std::string> all = names;
    for (const auto& [t, rows] : rowsNow) all.insert(t);
    const std::string rows = testing::WholeFolder(rowsNow, all, !reorganized);
    const std::string wantAfter = testing::WholeFolder(after, all, !reorganized);
    const std::string wantBefore = testing::WholeFolder(before, all, !reorganized);
    if (rows == wantAfter || rows == wantBefore) return "";
    return "the folder holds\n" + rows + "before:\n" + wantBefore + "after:\n" + wantAfter;
  };

  const size_t budget = std::max<size_t>(2, EnvNumber("KELMORA_CRASH_STATES", 64));
  std::mt19937_64 random(EnvNumber("KELMORA_CRASH_SEED", 20261214));
  // Builds and checks the states of a record; with end, a power cut after the last change
  // must leave "after". Calls interrupted(state) for each state with a change list in
  // temp/ that the next start-up takes back.
  const auto explore = [&](const FolderState& snapshot, const std::vector<FileChange>& record,
                           const FileNames& recordNames, const std::string& label, bool end,
                           size_t& built, size_t& checked,
                           const std::function<void(const FolderState&)>& interrupted) {
    std::unordered_set<size_t> seen, seenAtEnd;
    for (size_t prefix = 0; prefix <= record.size() && found.faults.size() < 3; ++prefix) {
      const std::vector<bool> durable = platform::DurableChanges(record, prefix);
      for (const std::vector<bool>& keep : MasksOf(record, prefix, durable, budget, random)) {
        ++built;
        const FolderState state = platform::CrashState(snapshot, record, prefix, keep);
        // A state met earlier is met again after the command said done (its last changes
        // lost): there it must be "after", so the end has states of its own.
        const bool atEnd = end && prefix == record.size();
        if (!(atEnd ? seenAtEnd : seen).insert(Signature(state)).second) continue;
        ++checked;
        platform::Materialize(state, crash);
        if (!atEnd && interrupted && testing::ChangeListed(crash)) interrupted(state);
        const std::string wrong = fault(atEnd);
        if (wrong.empty()) continue;
        std::string what = label + ", power cut after change " + std::to_string(prefix) +
                           " of " + std::to_string(record.size());
        if (prefix > 0) what += " (" + Describe(record[prefix - 1], recordNames) + ")";
        for (size_t i = 0; i < prefix; ++i)
          if (!keep[i]) what += "\n  lost: " + Describe(record[i], recordNames);
        found.faults.push_back(what + ": " + wrong);
      }
    }
  };

  std::vector<FolderState> cutShort;  // states whose change the next start-up takes back
  explore(recording.snapshot(), changes, fileNames, c.name, true, found.built, found.checked,
          [&](const FolderState& state) { cutShort.push_back(state); });

  // A power cut while start-up takes such a change back: the start-up after it must still
  // leave the folder as before the command or as after it. A few of them, spread over the
  // command's changes.
  const std::string recover = files + "recover";
  const size_t recoveries = std::min<size_t>(cutShort.size(), EnvNumber("KELMORA_CRASH_RECOVERIES", 4));
  for (size_t r = 0; r < recoveries && found.faults.empty(); ++r) {
    const FolderState& state = cutShort[r * cutShort.size() / recoveries];
    platform::Materialize(state, recover);
    platform::RecordingFileSystem startUp(*real, recover);
    testing::RunOn(startUp, {recover, "tables"});  // its start-up takes the change back
    const std::vector<FileChange> record = startUp.changes();
    if (record.empty()) continue;
    ++found.recoveries;
    explore(startUp.snapshot(), record, NamesOf(startUp.snapshot(), record),
            std::string(c.name) + ", taken back at start-up", false, found.recoveryBuilt,
            found.recoveryChecked, nullptr);
  }
}

class CrashStatesFolder : public testing::CommandFolderSuite {};

class CrashStates : public CrashStatesFolder, public ::testing::WithParamInterface<WritingCommand> {};

TEST_P(CrashStates, EveryStateAPowerCutMayLeaveIsRecovered) {
  const WritingCommand& c = GetParam();
  Exploration found;
  Explore(c, template_, temp_->path(), true, found);
  if (HasFatalFailure()) return;
  std::string faults;
  for (const std::string& f : found.faults) faults += f + "\n";
  EXPECT_TRUE(found.faults.empty()) << faults;
  std::printf("%s: %zu changes, %zu crash states built, %zu distinct checked; %zu start-ups "
              "taking a change back, %zu states of a power cut during them checked; %zu "
              "faults\n",
              c.name, found.changes, found.built, found.checked, found.recoveries,
              found.recoveryChecked, found.faults.size());
}

// The states find a command that never flushes: an insert whose writes may all be lost
// after it said done.
TEST_F(CrashStatesFolder, FindAnInsertThatNeverFlushes) {
  const WritingCommand& insert = testing::WritingCommands().front();
  ASSERT_STREQ(insert.name, "Insert");
  Exploration found;
  Explore(insert, template_, temp_->path(), false, found);
  if (HasFatalFailure()) return;
  ASSERT_FALSE(found.faults.empty());
  EXPECT_NE(found.faults.front().find("the command said done"), std::string::npos)
      << found.faults.front();
}

// A command that makes the work folder temp/ (none stood in the data folder) writes its
// list there: the states find the list lost with the folder unless the folder's name is
// flushed in the data folder first.
TEST_F(CrashStatesFolder, AWorkFolderMadeForAListIsFlushedFirst) {
  const auto& commands = testing::WritingCommands();
  const auto encrypt = std::find_if(commands.begin(), commands.end(), [](const WritingCommand& c) {
    return std::string(c.name) == "Encrypt";
  });
  ASSERT_NE(encrypt, commands.end());
  Exploration found;
  Explore(*encrypt, template_, temp_->path(), true, found, false);
  if (HasFatalFailure()) return;
  std::string faults;
  for (const std::string& f : found.faults) faults += f + "\n";
  EXPECT_TRUE(found.faults.empty()) << faults;
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, CrashStates, ::testing::ValuesIn(testing::WritingCommands()),
    [](const ::testing::TestParamInfo<WritingCommand>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace kelmora
