// A platform for tests that passes every call to another one (the POSIX
// platform, or one held in memory) and can make chosen calls fail: the n-th
// call of one kind, or, to stand for a process that dies, every call after
// the n-th change to the file system. It counts the calls of each kind and
// logs every change. The environment and the console are its own.
#ifndef ORVA_TESTS_SUPPORT_FAULT_ENV_H_
#define ORVA_TESTS_SUPPORT_FAULT_ENV_H_

#include <functional>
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
  kOpenExclusive,
  kTruncate,
  kIdentify,
  kExchange,
};

// One change to the file system, as the fault-injecting platform logs it.
struct Change {
  Op op;             // kCreate, kWrite, kTruncate, kSync, kRename, kDelete,
                     // kCreateDir, kDeleteDir or kSyncDir
  std::string path;  // the file or directory changed
  std::string to;    // a rename's new name
  bool Is(Op o, const std::string& p = "") const {
    return op == o && (p.empty() || path == p);
  }
  bool IsFlush() const { return op == Op::kSync || op == Op::kSyncDir; }
  // "rename X -> Y", "sync X", ... for failure messages.
  std::string ToString() const;
};

// How the platform answers OpenExclusive.
enum class Leases {
  kAsBelow,   // as the platform below does
  kNone,      // no lease is granted (a file system without leases): the file
              // is opened with OpenReadWrite and held without one
  kLostSoon,  // granted, but gone by the time the run asks whether it holds
  kLostAfterCommit,  // granted and held when the run first asks (at its
                     // commit point), gone by the next ask (right before
                     // the data file is written)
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
  Leases leases = Leases::kAsBelow;
  // Called after each change is made, with the change: where a test lets
  // another process act at a chosen point of a run.
  std::function<void(const Change&)> after_change;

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
  // Every change made, in order.
  const std::vector<Change>& change_log() const { return change_log_; }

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
  Status OpenExclusive(const std::string& path, std::unique_ptr<File>* file,
                       ExclusiveUse* use) override;
  Status Identify(const std::string& path, FileFacts* facts) override;

  Status CreateExclusive(const std::string& path, std::unique_ptr<File>* file,
                         ExclusiveUse* use) override;
  Status Exchange(const std::string& a, const std::string& b) override;
  Status Create(const std::string& path,
                std::unique_ptr<File>* file) override;
  Status Probe(const std::string& path, FileState* state) override;
  Status ProbeExact(const std::string& path, FileState* state) override;
  Status RenameExact(const std::string& from, const std::string& to) override;
  Status Delete(const std::string& path) override;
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
  bool InterceptChange(const Change& change, Status* status);
  // After a change was made: the hook.
  void Changed(const Change& change);
  // For a write: how many bytes a crash lets through (n when no crash).
  size_t CrashWriteLimit(size_t n);

 private:
  Status Wrap(Status s, std::unique_ptr<File>* file);

  std::map<Op, int> calls_;
  std::map<Op, std::vector<std::pair<int, Status>>> faults_;
  int crash_after_ = -1;
  int changes_ = 0;
  bool crashed_ = false;
  std::vector<Change> change_log_;
};

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_FAULT_ENV_H_
