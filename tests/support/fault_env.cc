/*
 * Puts a layer of counting and failing between the code under test and a real or in-memory
 * platform. A call first goes through Intercept, or InterceptChange if it alters the file system;
 * when that returns true the platform below is not asked. Otherwise the call is forwarded, and for
 * a change the Changed hook runs last. Opened files are wrapped in FaultFile, which reports to the
 * same FaultEnv, so file and path operations share one set of counters and one crash point.
 */
#include "tests/support/fault_env.h"

namespace orva::testing {

namespace {

// Owns the file below but only borrows the FaultEnv, which must outlive it.
class FaultFile final : public File {
 public:
  // `held_asks`: how many times StillExclusive answers as the file below
  // does before the lease counts as broken; -1 for every time.
  FaultFile(FaultEnv* env, std::unique_ptr<File> base, int held_asks = -1)
      : File(base->path()), env_(env), base_(std::move(base)), held_asks_(held_asks) {}

  Status Read(uint8_t* buf, size_t n, size_t* got) override {
    *got = 0;
    Status s;
    if (env_->Intercept(Op::kRead, &s)) return s;
    return base_->Read(buf, n, got);
  }
  Status Write(const uint8_t* buf, size_t n) override {
    Status s;
    // Asked before InterceptChange, which sets crashed_ and so would hide the crash point. With 10
    // bytes the limit is 5; with 1 byte it is 0 and nothing is written. An empty write takes the
    // normal path.
    size_t limit = env_->CrashWriteLimit(n);
    if (limit < n) {
      // The process dies halfway through the write.
      if (limit > 0) base_->Write(buf, limit).IgnoreError();
      // Certain to fail here, because the limit was cut under the same condition. The half write
      // is therefore neither logged nor counted as a change.
      env_->InterceptChange({Op::kWrite, path(), ""}, &s);
      return s;
    }
    const Change change{Op::kWrite, path(), ""};
    if (env_->InterceptChange(change, &s)) return s;
    s = base_->Write(buf, n);
    env_->Changed(change);
    return s;
  }
  Status Truncate(uint64_t size) override {
    Status s;
    const Change change{Op::kTruncate, path(), ""};
    if (env_->InterceptChange(change, &s)) return s;
    s = base_->Truncate(size);
    env_->Changed(change);
    return s;
  }
  Status Identify(FileFacts* facts) override {
    Status s;
    if (env_->Intercept(Op::kIdentify, &s)) return s;
    return base_->Identify(facts);
  }
  // With held_asks_ at 1 the first ask goes to the file below and the second answers false. The
  // value -1 is never counted down.
  bool StillExclusive() override {
    if (held_asks_ == 0) return false;
    if (held_asks_ > 0) --held_asks_;
    return base_ && base_->StillExclusive();
  }
  Status CopyAttributesTo(File* to) override {
    // Unwraps the target, so the platform below is handed its own kind of file and not this
    // wrapper.
    auto* other = dynamic_cast<FaultFile*>(to);
    return base_->CopyAttributesTo(other != nullptr ? other->base_.get() : to);
  }
  Status Size(uint64_t* size) override {
    Status s;
    if (env_->Intercept(Op::kSize, &s)) return s;
    return base_->Size(size);
  }
  Status Seek(uint64_t offset) override {
    Status s;
    if (env_->Intercept(Op::kSeek, &s)) return s;
    return base_->Seek(offset);
  }
  Status Sync() override {
    Status s;
    const Change change{Op::kSync, path(), ""};
    if (env_->InterceptChange(change, &s)) return s;
    // With forwarding off the flush reports success, having already been counted and logged.
    s = env_->forward_flushes ? base_->Sync() : Status::OK();
    env_->Changed(change);
    return s;
  }
  Status Close() override {
    Status s;
    if (env_->Intercept(Op::kClose, &s)) {
      base_.reset();  // the descriptor goes away all the same
      return s;
    }
    // The file below is gone after an injected close failure, so a second close reports error 6.
    return base_ ? base_->Close() : Status::Runtime(6, "close", path());
  }

 private:
  FaultEnv* env_;
  std::unique_ptr<File> base_;
  int held_asks_;
};

// How many asks a lease of each kind holds for (see FaultFile).
int HeldAsks(Leases leases) {
  switch (leases) {
    case Leases::kLostSoon:
      return 0;
    case Leases::kLostAfterCommit:
      return 1;
    case Leases::kAsBelow:
    // kNone is dealt with in OpenExclusive. A file from CreateExclusive gets -1 here and answers
    // as the file below does.
    case Leases::kNone:
      break;
  }
  return -1;
}

}  // namespace

std::string Change::ToString() const {
  static const std::map<Op, const char*> kNames = {
      {Op::kCreate, "create"},   {Op::kWrite, "write"},
      {Op::kTruncate, "truncate"}, {Op::kSync, "sync"},
      {Op::kRename, "rename"},   {Op::kDelete, "delete"},
      {Op::kCreateDir, "mkdir"}, {Op::kDeleteDir, "rmdir"},
      {Op::kSyncDir, "syncdir"}, {Op::kReplace, "replace"},
      {Op::kExchange, "exchange"}};
  // An empty `to` leaves out the arrow: a rename of a to b gives "rename a -> b", a sync of a
  // gives "sync a".
  auto it = kNames.find(op);
  std::string s = it == kNames.end() ? "change" : it->second;
  s += " " + path;
  if (!to.empty()) s += " -> " + to;
  return s;
}

void FaultEnv::FailAt(Op op, int n, Status status) {
  // Stored as an absolute call number: after 3 calls, n = 1 arms call 4. Calls made before arming
  // thus never matter.
  faults_[op].emplace_back(calls_[op] + n, std::move(status));
}

// With 5 changes made and n = 2 the limit is 7: changes 6 and 7 go through, and the attempt at an
// eighth is the crash.
void FaultEnv::CrashAfterChanges(int n) { crash_after_ = changes_ + n; }

int FaultEnv::calls(Op op) const {
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

bool FaultEnv::Intercept(Op op, Status* status) {
  // Counted before any check, so failed calls count too and later armed faults keep their
  // numbering.
  int n = ++calls_[op];
  // A crash outranks armed faults and is never reset, so every later intercepted call fails alike.
  if (crashed_) {
    *status = Status::Runtime(162, "process ended", "");
    return true;
  }
  auto it = faults_.find(op);
  if (it != faults_.end()) {
    // If two faults are armed for the same call, the one armed first wins.
    for (auto& [at, s] : it->second) {
      if (at == n) {
        *status = s;
        return true;
      }
    }
  }
  return false;
}

bool FaultEnv::InterceptChange(const Change& change, Status* status) {
  // Only an attempted change trips the crash. Reads and probes made between the last allowed
  // change and the next attempt still succeed.
  if (!crashed_ && crash_after_ >= 0 && changes_ >= crash_after_) {
    crashed_ = true;
  }
  // A change that fails here enters neither changes_ nor the log, though its call is counted.
  if (Intercept(change.op, status)) return true;
  ++changes_;
  change_log_.push_back(change);
  return false;
}

void FaultEnv::Changed(const Change& change) {
  // A hook that makes changes through this same FaultEnv would call itself again; it should act on
  // the platform below or guard against that.
  if (after_change && !crashed_) after_change(change);
}

size_t FaultEnv::CrashWriteLimit(size_t n) {
  // Must stay the same condition as in InterceptChange, since FaultFile::Write relies on both
  // agreeing.
  if (!crashed_ && crash_after_ >= 0 && changes_ >= crash_after_) return n / 2;
  return n;
}

Status FaultEnv::Wrap(Status s, std::unique_ptr<File>* file) {
  // On failure *file is left as the platform below set it.
  if (s.ok()) *file = std::make_unique<FaultFile>(this, std::move(*file));
  return s;
}

bool FaultEnv::GetVar(const std::string& name, std::string* value) {
  auto it = vars.find(name);
  // Variables of the real environment never show through. The lookup bypasses Intercept, so it is
  // not counted and works even after a crash.
  if (it == vars.end()) return false;
  *value = it->second;
  return true;
}

Status FaultEnv::GetCurrentDir(std::string* dir) {
  Status s;
  if (Intercept(Op::kGetCurrentDir, &s)) return s;
  if (!cwd.empty()) {
    *dir = cwd;
    return Status::OK();
  }
  return target()->GetCurrentDir(dir);
}

Status FaultEnv::OpenReadWrite(const std::string& path,
                               std::unique_ptr<File>* file) {
  Status s;
  if (Intercept(Op::kOpenReadWrite, &s)) return s;
  return Wrap(target()->OpenReadWrite(path, file), file);
}

Status FaultEnv::OpenRead(const std::string& path,
                          std::unique_ptr<File>* file) {
  Status s;
  if (Intercept(Op::kOpenRead, &s)) return s;
  return Wrap(target()->OpenRead(path, file), file);
}

Status FaultEnv::OpenExclusive(const std::string& path,
                               std::unique_ptr<File>* file, ExclusiveUse* use) {
  Status s;
  if (Intercept(Op::kOpenExclusive, &s)) return s;
  // Both calls go straight to the platform below, so this counts as one kOpenExclusive and not
  // also as kOpenReadWrite and kIdentify.
  if (leases == Leases::kNone) {
    *use = ExclusiveUse();
    use->no_lease_reason = "Invalid argument";
    ORVA_RETURN_IF_ERROR(target()->OpenReadWrite(path, file));
    ORVA_RETURN_IF_ERROR((*file)->Identify(&use->facts));
    return Wrap(Status::OK(), file);
  }
  s = target()->OpenExclusive(path, file, use);
  // Wrapped by hand because Wrap has no way to pass the number of asks.
  if (s.ok()) {
    *file = std::make_unique<FaultFile>(this, std::move(*file), HeldAsks(leases));
  }
  return s;
}

Status FaultEnv::CreateExclusive(const std::string& path, std::unique_ptr<File>* file,
                                 ExclusiveUse* use) {
  Status s;
  // Logged and counted as kCreate, so FailAt(Op::kCreate, 2) counts calls of Create and
  // CreateExclusive together.
  const Change change{Op::kCreate, path, ""};
  if (InterceptChange(change, &s)) return s;
  s = target()->CreateExclusive(path, file, use);
  if (s.ok()) *file = std::make_unique<FaultFile>(this, std::move(*file), HeldAsks(leases));
  Changed(change);
  return s;
}

Status FaultEnv::Exchange(const std::string& a, const std::string& b) {
  Status s;
  const Change change{Op::kExchange, a, b};
  if (InterceptChange(change, &s)) return s;
  s = target()->Exchange(a, b);
  Changed(change);
  return s;
}

Status FaultEnv::Identify(const std::string& path, FileFacts* facts) {
  Status s;
  // Shares its count with FaultFile::Identify, so a fault for the n-th kIdentify may land on
  // either.
  if (Intercept(Op::kIdentify, &s)) return s;
  return target()->Identify(path, facts);
}

Status FaultEnv::Create(const std::string& path,
                        std::unique_ptr<File>* file) {
  Status s;
  const Change change{Op::kCreate, path, ""};
  if (InterceptChange(change, &s)) return s;
  // Wrapped before the hook runs, so that by then the caller's file is already in place.
  s = Wrap(target()->Create(path, file), file);
  Changed(change);
  return s;
}

Status FaultEnv::Probe(const std::string& path, FileState* state) {
  Status s;
  if (Intercept(Op::kProbe, &s)) return s;
  return target()->Probe(path, state);
}

Status FaultEnv::ProbeExact(const std::string& path, FileState* state) {
  Status s;
  // Counted with Probe under kProbe.
  if (Intercept(Op::kProbe, &s)) return s;
  return target()->ProbeExact(path, state);
}

Status FaultEnv::RenameExact(const std::string& from, const std::string& to) {
  Status s;
  const Change change{Op::kRename, from, to};
  if (InterceptChange(change, &s)) return s;
  s = target()->RenameExact(from, to);
  Changed(change);
  return s;
}

Status FaultEnv::Delete(const std::string& path) {
  Status s;
  const Change change{Op::kDelete, path, ""};
  if (InterceptChange(change, &s)) return s;
  s = target()->Delete(path);
  Changed(change);
  return s;
}

Status FaultEnv::ListDir(const std::string& dir, const ListVisitor& visit) {
  Status s;
  if (Intercept(Op::kListDir, &s)) return s;
  // The whole listing is one call; the visitor's entries are not counted.
  return target()->ListDir(dir, visit);
}

Status FaultEnv::CreateDir(const std::string& path) {
  Status s;
  const Change change{Op::kCreateDir, path, ""};
  if (InterceptChange(change, &s)) return s;
  s = target()->CreateDir(path);
  Changed(change);
  return s;
}

Status FaultEnv::DeleteDir(const std::string& path) {
  Status s;
  const Change change{Op::kDeleteDir, path, ""};
  if (InterceptChange(change, &s)) return s;
  s = target()->DeleteDir(path);
  Changed(change);
  return s;
}

Status FaultEnv::SyncDir(const std::string& dir) {
  Status s;
  const Change change{Op::kSyncDir, dir, ""};
  if (InterceptChange(change, &s)) return s;
  // As in FaultFile::Sync, a flush held back still counts towards the crash point.
  s = forward_flushes ? target()->SyncDir(dir) : Status::OK();
  Changed(change);
  return s;
}

Status FaultEnv::CopyOwnerAndMode(const std::string& from,
                                  const std::string& to) {
  Status s;
  if (Intercept(Op::kCopyOwnerAndMode, &s)) return s;
  return target()->CopyOwnerAndMode(from, to);
}

Status FaultEnv::Lock(const std::string& path,
                      std::unique_ptr<FileLock>* lock) {
  Status s;
  if (Intercept(Op::kLock, &s)) return s;
  // The lock is handed out unwrapped, so releasing it is not intercepted.
  return target()->Lock(path, lock);
}

std::unique_ptr<uint8_t[]> FaultEnv::Allocate(size_t n) {
  Status s;
  // The status is dropped: a null pointer is the only sign of failure, and the caller must test
  // for it.
  if (Intercept(Op::kAllocate, &s)) return nullptr;
  return target()->Allocate(n);
}

}  // namespace orva::testing
