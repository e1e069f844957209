#pragma once
// A FileSystem wrapper for tests, never linked into the programs: it counts the calls
// made through it and makes a chosen call fail (disk full, I/O error, refused lock, or
// any other error) without doing anything else.
#include <array>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kelmora::platform {

class FaultyFileSystem : public FileSystem {
 public:
  // The calls that can be counted and made to fail. Read, Write, Size, Truncate and Sync
  // are calls on the Files opened through this wrapper, counted across all of them.
  enum class Op { Open, Read, Write, Size, Truncate, Sync, Remove, Rename, Copy, CreateFolder, List };
  static constexpr int kOpCount = 11;

  explicit FaultyFileSystem(FileSystem& inner);
  ~FaultyFileSystem() override;

  // The nth call of op from now (1 = the next one) throws RuntimeError(errorNumber).
  // Several may be set for one op.
  void FailAt(Op op, int nth, int errorNumber);
  // The nth call of op from now throws error (any exception, as a failure the core does
  // not expect).
  void FailAt(Op op, int nth, std::exception_ptr error);
  // The nth call of op from now kills this process (SIGKILL) before it is made, as a
  // crash at that moment would: nothing after it runs. For a forked child.
  void DieAt(Op op, int nth);
  // Every call of op from now throws RuntimeError(errorNumber), until Clear.
  void FailAlways(Op op, int errorNumber);
  // Forgets every fault set (the counts stay).
  void Clear();
  // Calls of op made through this wrapper (failed ones included) since it was made or
  // since ResetCalls.
  int Calls(Op op) const;
  void ResetCalls();

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override;
  bool FileExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  bool IsLink(const std::string& path) override;
  void CheckFolder(const std::string& path) override;
  std::vector<std::string> ListFiles(const std::string& folder) override;
  std::optional<FolderStamp> StampOf(const std::string& folder) override;
  std::optional<FileStamp> StampOfFile(const std::string& path) override;
  PathKind KindOf(const std::string& path) override;
  void CreateFolder(const std::string& path) override;
  // Counted as a Sync.
  void SyncFolder(const std::string& folder) override;
  void RemoveFile(const std::string& path) override;
  void RenameFile(const std::string& from, const std::string& to) override;
  void CopyFile(const std::string& from, const std::string& to) override;
  // Counted as a Rename.
  void ReplaceHeld(File& replacement, const std::string& target) override;
  // RemoveHeld is counted as a Remove, RenameHeld as a Rename.
  void RemoveHeld(File& held) override;
  void RenameHeld(File& held, const std::string& to) override;
  bool IsNetworkFolder(const std::string& path) override;
  std::string HomeFolder() override;
  std::string AbsolutePath(const std::string& path) override;
  std::string TempFolder() override;
  void CloseAll() override;

  struct State;  // shared with the wrapped files

 private:
  FileSystem& inner_;
  std::shared_ptr<State> state_;
};

}  // namespace kelmora::platform
