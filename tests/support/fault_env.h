// A platform for tests that passes every call to another one (the POSIX
// platform, or one held in memory) and can make chosen calls fail: the n-th
// call of one kind, or, to stand for a process that dies, every call after
// the n-th change to the file system. It counts the calls of each kind and
// logs every change. The environment and the console are its own.
#ifndef ORVA_TESTS_SUPPORT_FAULT_ENV_H_
#define ORVA_TESTS_SUPPORT_FAULT_ENV_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/env.h"
#include "tests/support/string_console.h"

namespace orva::testing {

enum class Op {
  kGetVar,
  kGetCurrentDir,
  kOpenReadWrite,
  kOpenRead,
  kCreate,
  kProbe,
  kRename,
  kDelete,
  kSyncDir,
  kLock,
  kRead,
  kWrite,
  kSize,
  kSeek,
  kSync,
  kClose,
  kAllocate,
  kCopyOwnerAndMode,
  kReplace,
  kListDir,
  kCreateDir,
  kDeleteDir,
};

class FaultEnv : public EnvWrapper {
 public:
  // `base` is not owned. Environment variables come from `vars` only; the
  // current directory is `cwd` when it is not empty.
  explicit FaultEnv(Env* base) : EnvWrapper(base) {}

  // Environment and console of the program under test.
  std::map<std::string, std::string> vars;
  std::string cwd;
  StringConsole test_console;
  // Whether flushes reach the platform below. They are counted and logged
  // either way; a test of killed processes needs none, since the page
  // cache outlives a killed process.
  bool forward_flushes = true;

  // The n-th call (1 = the next) of `op` fails with `status`; a failed
  // call does nothing. Several faults may be armed at once.
  void FailAt(Op op, int n, Status status = DefaultFault());
  // After n more changes to the file system (create, write, sync, rename,
  // delete) every call fails, as if the process had died at that point. A
  // write that crosses the point writes only the first half of its bytes.
  void CrashAfterChanges(int n);
  bool crashed() const { return crashed_; }

  // Changes to the file system made so far, and calls of each kind.
  int changes() const { return changes_; }
  int calls(Op op) const;
  // One line per change: "create X", "rename X -> Y", "delete X", ...
  const std::vector<std::string>& change_log() const { return change_log_; }

  static Status DefaultFault() {
    return Status::Runtime(162, "injected fault", "");
  }

  // Env
  bool GetVar(const std::string& name, std::string* value) override;
  Status GetCurrentDir(std::string* dir) override;
  Status OpenReadWrite(const std::string& path,
                       std::unique_ptr<File>* file) override;
  Status OpenRead(const std::string& path,
                  std::unique_ptr<File>* file) override;
  Status Create(const std::string& path,
                std::unique_ptr<File>* file) override;
  Status Probe(const std::string& path, FileState* state) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status ProbeExact(const std::string& path, FileState* state) override;
  Status RenameExact(const std::string& from, const std::string& to) override;
  Status Delete(const std::string& path) override;
  Status Replace(const std::string& from, const std::string& to) override;
  Status ListDir(const std::string& dir, const ListVisitor& visit) override;
  Status CreateDir(const std::string& path) override;
  Status DeleteDir(const std::string& path) override;
  Status SyncDir(const std::string& dir) override;
  Status CopyOwnerAndMode(const std::string& from,
                          const std::string& to) override;
  Status Lock(const std::string& path,
              std::unique_ptr<FileLock>* lock) override;
  Console* console() override { return &test_console; }
  std::unique_ptr<uint8_t[]> Allocate(size_t n) override;

  // Used by the file wrapper: true when the call must fail; *status then
  // holds the failure.
  bool Intercept(Op op, Status* status);
  bool InterceptChange(Op op, const std::string& what, Status* status);
  // For a write: how many bytes a crash lets through (n when no crash).
  size_t CrashWriteLimit(size_t n);

 private:
  Status Wrap(Status s, std::unique_ptr<File>* file);

  std::map<Op, int> calls_;
  std::map<Op, std::vector<std::pair<int, Status>>> faults_;
  int crash_after_ = -1;
  int changes_ = 0;
  bool crashed_ = false;
  std::vector<std::string> change_log_;
};

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_FAULT_ENV_H_
