/*
 * Wraps another FileSystem so a test can make a chosen call fail, or end the process, and count
 * calls by kind. Every counted call, on the wrapper or on a FaultyFile it opened, goes through
 * State::Enter before it is handed on, so a failing call never reaches the wrapped system and
 * changes nothing there. FailAt, DieAt and FailAlways place faults in one State shared by the
 * wrapper and its open files, which keeps that State alive after the wrapper is gone. Queries such
 * as FileExists, StampOf or HomeFolder pass through uncounted and cannot be made to fail.
 */
#include "support/faulty_file_system.h"

#include <signal.h>
#include <unistd.h>

#include <mutex>

#include "common/errors.h"

namespace kelmora::platform {

namespace {

const char* OpName(FaultyFileSystem::Op op) {
  // The names are indexed by the Op's value, so their order has to follow the enum's: eleven
  // names, one for each of kOpCount.
  static const char* const kNames[] = {"open",   "read",   "write", "size",
                                       "truncate", "sync", "remove", "rename",
                                       "copy",   "create folder", "list"};
  return kNames[static_cast<int>(op)];
}

}  // namespace

struct FaultyFileSystem::State {
  // Stored in a Fault's number, or in always through FailAlways, in place of an error number;
  // Enter checks for it before any other fault.
  static constexpr int kDie = -1;  // a Fault's number that kills the process
  struct Fault {
    // Absolute, not relative: FailAt adds nth to the count so far. With five writes made,
    // FailAt(Write, 2, ...) stores 7, so the seventh write since construction fails.
    long long at;  // the call number (1-based count of all calls of the op) that fails
    int number;    // a RuntimeError's number, or 0 when error is thrown instead
    std::exception_ptr error;
  };
  std::mutex mutex;
  // Never reset, so faults already placed keep their meaning when ResetCalls clears the counts
  // tests read.
  std::array<long long, kOpCount> calls{};  // since construction, for placing faults
  std::array<long long, kOpCount> counted{};  // since ResetCalls, for Calls()
  std::array<std::vector<Fault>, kOpCount> faults;
  // A one-shot fault placed on the same call wins over this value.
  std::array<int, kOpCount> always{};  // 0: none

  // Counts one call of op and throws when it is to fail.
  void Enter(Op op, const std::string& where) {
    // The choice is made under the lock and acted on after it is released; the failing call is
    // still counted in both arrays.
    int number = 0;
    std::exception_ptr error;
    {
      std::lock_guard<std::mutex> guard(mutex);
      int i = static_cast<int>(op);
      long long call = ++calls[i];
      ++counted[i];
      number = always[i];
      auto& list = faults[i];
      // Only the first fault listed for this call number is taken, and it is erased so it fires
      // once.
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->at == call) {
          number = it->number;
          error = it->error;
          list.erase(it);
          break;
        }
      }
    }
    // SIGKILL cannot be caught, so the process ends here with no destructor, flush or further
    // write, as a crash would.
    if (number == kDie) ::kill(::getpid(), SIGKILL);
    // A Fault holding an exception has number 0, so that exception is thrown as it is, not a
    // RuntimeError.
    if (error) std::rethrow_exception(error);
    if (number != 0) {
      // The message names the op and the path, or "from -> to", so a test can tell which call
      // failed.
      throw RuntimeError(number, std::string("injected ") + OpName(op) + " fault: " + where);
    }
  }
};

namespace {

// Counts and fails calls on one opened file, with counts shared by every FaultyFile of the same
// wrapper; path() passes through uncounted.
class FaultyFile : public File {
 public:
  FaultyFile(std::unique_ptr<File> inner, std::shared_ptr<FaultyFileSystem::State> state)
      : inner_(std::move(inner)), state_(std::move(state)) {}

  size_t ReadAt(uint64_t offset, void* buffer, size_t n) override {
    state_->Enter(FaultyFileSystem::Op::Read, inner_->path());
    return inner_->ReadAt(offset, buffer, n);
  }
  void WriteAt(uint64_t offset, const void* buffer, size_t n) override {
    state_->Enter(FaultyFileSystem::Op::Write, inner_->path());
    inner_->WriteAt(offset, buffer, n);
  }
  uint64_t Size() override {
    state_->Enter(FaultyFileSystem::Op::Size, inner_->path());
    return inner_->Size();
  }
  void Truncate(uint64_t size) override {
    state_->Enter(FaultyFileSystem::Op::Truncate, inner_->path());
    inner_->Truncate(size);
  }
  void Sync() override {
    state_->Enter(FaultyFileSystem::Op::Sync, inner_->path());
    inner_->Sync();
  }
  const std::string& path() const override { return inner_->path(); }
  // Lets the wrapper hand the wrapped file to the inner system's held-file operations.
  File& inner() { return *inner_; }

 private:
  std::unique_ptr<File> inner_;
  std::shared_ptr<FaultyFileSystem::State> state_;
};

}  // namespace

FaultyFileSystem::FaultyFileSystem(FileSystem& inner)
    : inner_(inner), state_(std::make_shared<State>()) {}

FaultyFileSystem::~FaultyFileSystem() = default;

void FaultyFileSystem::FailAt(Op op, int nth, int errorNumber) {
  // An nth below 1 would name a call already made, so it is ignored, as a null exception is in the
  // overload below.
  if (nth < 1) return;
  std::lock_guard<std::mutex> guard(state_->mutex);
  int i = static_cast<int>(op);
  state_->faults[i].push_back({state_->calls[i] + nth, errorNumber, nullptr});
}

void FaultyFileSystem::FailAt(Op op, int nth, std::exception_ptr error) {
  if (nth < 1 || !error) return;
  std::lock_guard<std::mutex> guard(state_->mutex);
  int i = static_cast<int>(op);
  state_->faults[i].push_back({state_->calls[i] + nth, 0, std::move(error)});
}

void FaultyFileSystem::DieAt(Op op, int nth) { FailAt(op, nth, State::kDie); }

void FaultyFileSystem::FailAlways(Op op, int errorNumber) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  // 0 turns it off; the value stays until Clear or the next FailAlways for the op.
  state_->always[static_cast<int>(op)] = errorNumber;
}

void FaultyFileSystem::Clear() {
  std::lock_guard<std::mutex> guard(state_->mutex);
  for (auto& list : state_->faults) list.clear();
  // The call counters stay, so faults placed after Clear still count from construction.
  state_->always.fill(0);
}

int FaultyFileSystem::Calls(Op op) const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return static_cast<int>(state_->counted[static_cast<int>(op)]);
}

void FaultyFileSystem::ResetCalls() {
  std::lock_guard<std::mutex> guard(state_->mutex);
  // Only the counts Calls reads are cleared.
  state_->counted.fill(0);
}

std::unique_ptr<File> FaultyFileSystem::Open(const std::string& path, OpenMode mode) {
  // Counted before opening, so a fault here leaves no file opened.
  state_->Enter(Op::Open, path);
  return std::make_unique<FaultyFile>(inner_.Open(path, mode), state_);
}

bool FaultyFileSystem::FileExists(const std::string& path) { return inner_.FileExists(path); }
bool FaultyFileSystem::FolderExists(const std::string& path) { return inner_.FolderExists(path); }
bool FaultyFileSystem::IsLink(const std::string& path) { return inner_.IsLink(path); }
void FaultyFileSystem::CheckFolder(const std::string& path) { inner_.CheckFolder(path); }

std::vector<std::string> FaultyFileSystem::ListFiles(const std::string& folder) {
  state_->Enter(Op::List, folder);
  return inner_.ListFiles(folder);
}

std::optional<FolderStamp> FaultyFileSystem::StampOf(const std::string& folder) {
  return inner_.StampOf(folder);
}

std::optional<FileStamp> FaultyFileSystem::StampOfFile(const std::string& path) {
  return inner_.StampOfFile(path);
}

PathKind FaultyFileSystem::KindOf(const std::string& path) { return inner_.KindOf(path); }

void FaultyFileSystem::CreateFolder(const std::string& path) {
  state_->Enter(Op::CreateFolder, path);
  inner_.CreateFolder(path);
}

void FaultyFileSystem::SyncFolder(const std::string& folder) {
  // Shares the Sync counter with FaultyFile::Sync, so FailAt(Sync, n) counts folder and file syncs
  // together.
  state_->Enter(Op::Sync, folder);
  inner_.SyncFolder(folder);
}

void FaultyFileSystem::RemoveFile(const std::string& path) {
  state_->Enter(Op::Remove, path);
  inner_.RemoveFile(path);
}

void FaultyFileSystem::RenameFile(const std::string& from, const std::string& to) {
  state_->Enter(Op::Rename, from + " -> " + to);
  inner_.RenameFile(from, to);
}

void FaultyFileSystem::CopyFile(const std::string& from, const std::string& to) {
  state_->Enter(Op::Copy, from + " -> " + to);
  inner_.CopyFile(from, to);
}

void FaultyFileSystem::ReplaceHeld(File& replacement, const std::string& target) {
  state_->Enter(Op::Rename, replacement.path() + " -> " + target);
  // A file opened through this wrapper is unwrapped so the inner system gets the file it made; any
  // other File is handed on as it is.
  auto* file = dynamic_cast<FaultyFile*>(&replacement);
  inner_.ReplaceHeld(file != nullptr ? file->inner() : replacement, target);
}

void FaultyFileSystem::RemoveHeld(File& held) {
  state_->Enter(Op::Remove, held.path());
  auto* file = dynamic_cast<FaultyFile*>(&held);
  inner_.RemoveHeld(file != nullptr ? file->inner() : held);
}

void FaultyFileSystem::RenameHeld(File& held, const std::string& to) {
  state_->Enter(Op::Rename, held.path() + " -> " + to);
  auto* file = dynamic_cast<FaultyFile*>(&held);
  inner_.RenameHeld(file != nullptr ? file->inner() : held, to);
}

bool FaultyFileSystem::IsNetworkFolder(const std::string& path) {
  return inner_.IsNetworkFolder(path);
}
std::string FaultyFileSystem::HomeFolder() { return inner_.HomeFolder(); }
std::string FaultyFileSystem::AbsolutePath(const std::string& path) {
  return inner_.AbsolutePath(path);
}
std::string FaultyFileSystem::TempFolder() { return inner_.TempFolder(); }
void FaultyFileSystem::CloseAll() { inner_.CloseAll(); }

}  // namespace kelmora::platform
