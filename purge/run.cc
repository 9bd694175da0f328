#include "purge/run.h"

#include <algorithm>

#include "purge/data_record.h"
#include "purge/data_state.h"
#include "purge/earlier_files.h"
#include "purge/messages.h"
#include "purge/moves.h"
#include "purge/recovery.h"
#include "purge/refusal.h"
#include "purge/journal.h"
#include "purge/leftovers.h"
#include "purge/report.h"
#include "purge/work_files.h"

namespace orva::purge {

namespace {

// One run per database at a time. A directory that does not exist holds
// nothing to purge and needs no lock.
Status LockDatabase(Env* env, const DatabaseFiles& files,
                    std::unique_ptr<FileLock>* lock) {
  Status s = env->Lock(files.LockPath(), lock);
  if (s.IsBusy()) {
    return Refuse(files.bbs, msg::kInUse, "another purge is working in its directory");
  }
  if (!s.ok() && !s.IsUnopenable()) return s;
  return Status::OK();
}

// A run of this database that did not end is finished or undone first. A
// preview says what would be done, and can go no further: what the purge
// would do depends on it. *pending is then true.
Status RecoverEarlierRun(Env* env, const DatabaseFiles& files, RunMode mode,
                         RunReport* report, bool* pending) {
  *pending = false;
  Recovered recovered;
  std::string why;
  Status s = RecoverDatabase(env, files, mode, report, &recovered, &why);
  // A recovery that fails (a directory that cannot be read or written)
  // leaves the journal for a later start, and this database refused.
  if (!s.ok() && !DamageOfItsOwn(s)) return s;
  if (!s.ok()) {
    recovered = Recovered::kImpossible;
    why = FailureReason(s);
  }
  if (recovered == Recovered::kImpossible) {
    return Status::Refused(RecoveryLine(files, recovered)).About(files.jnl, why);
  }
  // The start-up's preview has told what the next start would do.
  if (mode == RunMode::kPreview && recovered != Recovered::kNothing) {
    *pending = true;
    report->Noted("", "dry run: " + files.bbs +
                          " is shown once its interrupted run is finished or undone");
    return Status::OK();
  }
  return report->Recovery(files, recovered, why, mode);
}

// Opens the data file for exclusive use (see Env::OpenExclusive). *opened
// is its outcome when the file cannot be opened so (absent, read-only, not a
// file), which the caller tells after the leftovers are dealt with; a
// refusal or an I/O failure is returned.
Status OpenDataFile(Env* env, const DatabaseFiles& files, RunReport* report,
                    std::unique_ptr<File>* data, ExclusiveUse* use, uint64_t* size,
                    Status* opened) {
  *opened = env->OpenExclusive(files.bbs, data, use);
  if (opened->IsBusy()) return Refuse(files.bbs, msg::kInUse, OpenElsewhere(env, files.bbs));
  if (!opened->ok()) return opened->IsUnopenable() ? Status::OK() : *opened;
  if (!DataFileMayBeWritten(use->facts)) {
    data->reset();
    return Refuse(files.bbs, msg::kCannotOpen,
                  "it has other hard links and is not the directory owner's");
  }
  if (!use->leased) {
    report->Noted(files.bbs, "no lease (" + use->no_lease_reason +
                                 "); it is checked for changes before the commit instead");
  } else if (!use->no_lease_reason.empty()) {
    report->Noted(files.bbs, use->no_lease_reason);
  }
  ORVA_RETURN_IF_ERROR((*data)->Size(size));
  if (*size / DataRecord::kSize > kMaxDataRecords) {
    ORVA_RETURN_IF_ERROR((*data)->Close());
    return Refuse(files.bbs, msg::kTooManyRecords,
                  "more records than four-digit attachment names can number");
  }
  return Status::OK();
}

// Opens the data file; *data stays empty when there is no data file, which
// is nothing to purge. Without a journal, ".$$$" beside a missing data
// file is the old data of an older program's interrupted exchange (and
// ".BAK" its new data): the run is refused. Beside a data file, such files
// are set aside before the run (leftovers.h).
Status CheckLeftoversAndOpen(Env* env, const DatabaseFiles& files, RunReport* report,
                             std::unique_ptr<File>* data, ExclusiveUse* use,
                             uint64_t* size) {
  FileState tmp, bbs;
  ORVA_RETURN_IF_ERROR(env->Probe(files.tmp, &tmp));
  ORVA_RETURN_IF_ERROR(env->Probe(files.bbs, &bbs));
  if (tmp == FileState::kNotRegular) {
    return Refuse(files.tmp, msg::kCannotDelete, "not a regular file");
  }
  if (tmp != FileState::kAbsent && bbs == FileState::kAbsent) {
    return Refuse(files.tmp, msg::kInterruptedExchange,
                  "the old data of an interrupted exchange, with no data file beside it");
  }
  Status opened;
  ORVA_RETURN_IF_ERROR(OpenDataFile(env, files, report, data, use, size, &opened));
  if (opened.ok() || opened.IsNotFound()) return Status::OK();
  return Refuse(files.bbs, msg::kCannotOpen, opened);
}

// The names of the journal and the work file must be free for them, or
// hold a file that is set aside before the run. Looked at before anything
// changes, so that a work file that cannot be made is reported before a
// data file cut short.
Status CheckWorkNames(Env* env, const DatabaseFiles& files) {
  for (const std::string* name : files.RunNames()) {
    FileState state;
    ORVA_RETURN_IF_ERROR(env->Probe(*name, &state));
    FileFacts facts;
    const bool entry = state != FileState::kAbsent && env->Identify(*name, &facts).ok();
    // A work file's leftover, a link too, is set aside; the journal's name
    // is free, since no journal was found.
    if (name != &files.jnl && entry &&
        (facts.type == EntryType::kRegular || facts.type == EntryType::kLink)) {
      continue;
    }
    if (entry && facts.type != EntryType::kRegular) state = FileState::kNotRegular;
    if (state == FileState::kNotRegular || state == FileState::kReadOnly) {
      return Refuse(*name, msg::kCannotCreate,
                    state == FileState::kReadOnly ? "a read-only file holds its name"
                                                  : "something that is not a file holds its name");
    }
  }
  return Status::OK();
}

// The journal and the work files, created empty (the new data's only when
// the run writes the data file, the dropped records' only when it drops
// any). The journal comes first and is on disk before the work files
// exist, so that no work file is ever found without a journal that says
// what it is.
Status CreateWorkFiles(Env* env, const RunFiles& files, bool writes_data, bool drops_records,
                       std::unique_ptr<JournalWriter>* journal, WorkFiles* work) {
  Status s = JournalWriter::Create(env, files.jnl, journal, files.kind);
  if (!s.ok()) {
    if (s.IsUnopenable()) return Refuse(files.jnl, msg::kCannotCreate, s);
    RemoveJournal(env, files, JournalRemoval::kUnflushed).IgnoreError();
    return s;
  }
  s = env->SyncDir(files.dir);
  const std::string* failed = &files.new_data;
  if (s.ok() && writes_data) s = env->Create(files.new_data, &work->new_data);
  if (s.ok() && drops_records) {
    failed = &files.dropped;
    s = env->Create(files.dropped, &work->dropped);
  }
  if (!s.ok()) {
    work->new_data.reset();
    (*journal)->Abandon();
    journal->reset();
    bool any = false;
    ORVA_RETURN_IF_ERROR(RemoveWorkFiles(env, files, &any));
    ORVA_RETURN_IF_ERROR(RemoveJournal(env, files, JournalRemoval::kUnflushed));
    if (s.IsUnopenable()) return Refuse(*failed, msg::kCannotCreate, s);
    return s;
  }
  // Both hold the database's records: no one may read them who may not read
  // the data file.
  if (writes_data) ORVA_RETURN_IF_ERROR(env->CopyOwnerAndMode(files.bbs, files.new_data));
  if (!drops_records) return Status::OK();
  return env->CopyOwnerAndMode(files.bbs, files.dropped);
}

// The runs file the run leaves, written whole and forced to disk before
// the journal that moves it to its name is committed; given the data
// file's mode, as the run's record is.
Status WriteRunsWorkFile(Env* env, const RunFiles& files, const RunsFile& runs) {
  std::unique_ptr<File> file;
  Status s = env->Create(files.runs_new, &file);
  if (s.IsUnopenable()) return Refuse(files.runs_new, msg::kCannotCreate, s);
  ORVA_RETURN_IF_ERROR(s);
  const std::string text = FormatRunsFile(runs);
  ORVA_RETURN_IF_ERROR(file->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  ORVA_RETURN_IF_ERROR(file->Sync());
  ORVA_RETURN_IF_ERROR(file->Close());
  return env->CopyOwnerAndMode(files.bbs, files.runs_new);
}

bool PutsRunsFile(const Plan& plan) {
  return std::any_of(plan.moves().begin(), plan.moves().end(),
                     [](const Move& m) { return m.kind == Move::Kind::kRunsNew; });
}

// Removes what a run made before its journal was committed. What cannot be
// removed is a torn journal and its work files, which the next start drops.
void DropWorkFiles(Env* env, const RunFiles& files, std::unique_ptr<JournalWriter> journal) {
  if (journal) journal->Abandon();
  bool any = false;
  RemoveWorkFiles(env, files, &any).IgnoreError();
  RemoveJournal(env, files, JournalRemoval::kUnflushed).IgnoreError();
}

// Right before the commit point, and again right before the data file's
// first byte is written: the data file is still this run's alone and still
// what it read. With a lease, the lease still holds and no other
// process has begun to open the file since; without one, the
// name still leads to the same file, of the same size and time, with the
// same content.
Status StillOurs(Env* env, const DatabaseFiles& files, File* data,
                 const ExclusiveUse& use, uint32_t old_crc) {
  const Status in_use =
      Refuse(files.bbs, msg::kInUse,
             use.leased ? "another program began to open it, which breaks its lease"
                        : "another program changed it during the run");
  if (use.leased) return data->StillExclusive() ? Status::OK() : in_use;
  FileFacts by_name, now;
  Status s = env->Identify(files.bbs, &by_name);
  if (s.IsNotFound()) return in_use;
  ORVA_RETURN_IF_ERROR(s);
  ORVA_RETURN_IF_ERROR(data->Identify(&now));
  const FileFacts& then = use.facts;
  if (by_name.device != then.device || by_name.inode != then.inode ||
      now.size != then.size || now.modified_ns != then.modified_ns) {
    return in_use;
  }
  uint32_t crc = 0;
  bool whole = false;
  ORVA_RETURN_IF_ERROR(data->Seek(0));
  ORVA_RETURN_IF_ERROR(CrcOf(data, now.size, &crc, &whole));
  return whole && crc == old_crc ? Status::OK() : in_use;
}

}  // namespace

Status Run::Begin(RunKind::Of what, RunEnd* end) {
  ORVA_RETURN_IF_ERROR(report_->Begin(files_, what, mode_));
  bool pending = false;
  ORVA_RETURN_IF_ERROR(BeginRun(&pending));
  if (pending) end->of = RunEnd::Of::kPending;
  return Status::OK();
}

Status Run::BeginRun(bool* pending) {
  *pending = false;
  // Everything below is done in the directory as its owner would do it.
  Status entered = env_->WorkIn(files_.dir, &who_);
  if (entered.IsReadOnly() || entered.IsNotRegular()) {
    return Refuse(files_.bbs, msg::kCannotOpen, entered);
  }
  if (entered.ok()) ORVA_RETURN_IF_ERROR(RefuseOthersEntries(env_, files_, who_));
  ORVA_RETURN_IF_ERROR(LockDatabase(env_, files_, &lock_));
  // Root's earlier files are handed over by a real run's start-up alone:
  // what a run would do with them cannot be told before.
  if (mode_ == RunMode::kPreview && entered.ok()) {
    std::string earlier;
    ORVA_RETURN_IF_ERROR(FindRootsEarlierFiles(env_, files_, who_, &earlier));
    if (!earlier.empty()) {
      *pending = true;
      report_->Noted(earlier, "dry run: root's, left by an earlier run as root; " + files_.bbs +
                                  " is shown once a run as root has given such files to " +
                                  who_.name);
      return Status::OK();
    }
  }
  return RecoverEarlierRun(env_, files_, mode_, report_, pending);
}

Status Run::OpenData(bool* there) {
  ORVA_RETURN_IF_ERROR(CheckLeftoversAndOpen(env_, files_, report_, &data_, &use_, &size_));
  *there = data_ != nullptr;
  return Status::OK();
}

Status Run::CheckNames() { return CheckWorkNames(env_, files_); }

Status Run::KeepLeftovers(std::vector<LeftoverMove>* kept) {
  // The names a run writes beside the data file and an older program's
  // exchange name, as the run's record and an undo know them.
  std::vector<std::string> names;
  std::vector<const std::string*> of;
  for (size_t k = 0; k < kLeftoverCount; ++k) {
    names.push_back(files_.prefix + files_.LeftoverName(k, 0));
  }
  for (const std::string& n : names) of.push_back(&n);
  std::vector<std::string> leftovers;
  ORVA_RETURN_IF_ERROR(FindLeftovers(env_, files_, of, &leftovers));
  ORVA_RETURN_IF_ERROR(SetAsideLeftovers(env_, files_, leftovers, &folders_, mode_,
                                         "no journal of a run names it", report_, kept));
  if (mode_ == RunMode::kPreview && shared()) {
    report_->Noted(files_.bbs,
                   "dry run: other names (hard links) share it, so it would be given "
                   "a file of its own, and they would keep the old records");
  }
  return Status::OK();
}

Status Run::Tell(const Plan& plan) {
  const RunFiles files(files_, plan.kind());
  ORVA_RETURN_IF_ERROR(plan.Walk(files, report_));
  return report_->Flush();
}

void Run::Abandon(const RunFiles& files, std::unique_ptr<JournalWriter> journal) {
  DropWorkFiles(env_, files, std::move(journal));
  UndoOwnCopy(env_, files_, &own_).IgnoreError();
}

namespace {

// The journal reads a plan's moves as the plan hands them on.
class JournalOfPlan final : public PlanHandler {
 public:
  explicit JournalOfPlan(JournalWriter* journal) : journal_(journal) {}
  bool WantsPaths() const override { return false; }
  Status Record(const RecordStep&) override { return Status::OK(); }
  Status Moved(const Move& move, const MovePaths&) override { return journal_->Append(move); }

 private:
  JournalWriter* journal_;
};

}  // namespace

Status Run::Commit(const Plan& plan, DataPass* pass, RunEnd* end) {
  const RunFiles files(files_, plan.kind());
  // A data file that other names share (a snapshot) gets a file of its
  // own, which the run then writes.
  if (shared() && plan.writes_data()) {
    ORVA_RETURN_IF_ERROR(MakeOwnCopy(env_, files_, &data_, &use_, &own_));
    report_->Noted(files_.bbs,
                   "other names (hard links) share it, so it is given a file of its own, "
                   "and they keep the old records");
  }
  std::unique_ptr<JournalWriter> journal;
  WorkFiles work;
  Status s = CreateWorkFiles(env_, files, plan.writes_data(), plan.dropped() > 0, &journal,
                             &work);
  if (!s.ok()) {
    if (journal) DropWorkFiles(env_, files, std::move(journal));
    UndoOwnCopy(env_, files_, &own_).IgnoreError();
    return s;
  }
  // The new data, the dropped records and the plan, written and forced to
  // disk with no name changed; the journal's commit says they are.
  DataFacts facts;
  ORVA_RETURN_IF_ERROR(data_->Seek(0));
  s = pass->Write(&data_, &work, &facts);
  if (s.ok() && PutsRunsFile(plan)) s = WriteRunsWorkFile(env_, files, plan.runs_after);
  if (s.ok()) {
    JournalOfPlan moves(journal.get());
    s = plan.Walk(files, &moves);
  }
  if (s.ok()) {
    s = journal->Commit(facts, (plan.made_folder ? kMadeSetAsideFolder : 0) |
                                   (own_.made ? kOwnCopy : 0));
  }
  if (!s.ok()) {
    Abandon(files, std::move(journal));
    return s;
  }
  journal.reset();
  ORVA_RETURN_IF_ERROR(CarryOut(plan, files, facts.old_crc, &end->why));
  if (!end->why.empty()) end->of = RunEnd::Of::kUnsure;
  return Status::OK();
}

DataCommit Run::CommitOf(const RunFiles& files, std::unique_ptr<File> data, uint32_t old_crc,
                          bool write) {
  DataCommit commit;
  File* data_file = data.get();
  commit.data = std::move(data);
  commit.still_ours = [this, data_file, old_crc] {
    ORVA_RETURN_IF_ERROR(StillOurs(env_, files_, data_file, use_, old_crc));
    if (!OriginalStillOurs(&own_)) {
      return Refuse(files_.bbs, msg::kInUse,
                    "another program began to open the file its other names keep");
    }
    return Status::OK();
  };
  if (own_.made) {
    commit.drop_after = files.own_old;
    commit.held_until_dropped = std::move(own_.original);
    own_.made = false;
  }
  commit.leased = use_.leased;
  commit.write = write;
  return commit;
}

Status Run::RollBackAfter(const Status& failure, const RunFiles&, MoveRunner* runner,
                          DataCommit* commit) {
  commit->data.reset();
  // A refusal ends the run normally, with its closing line: no journal may
  // come back after that.
  Status back = runner->RollBack(failure.IsRefused() ? JournalRemoval::kFlushed
                                                     : JournalRemoval::kUnflushed);
  // The data file's original gets its name back.
  if (back.ok() && !commit->drop_after.empty()) {
    own_.made = true;
    own_.original = std::move(commit->held_until_dropped);
    back = UndoOwnCopy(env_, files_, &own_);
  }
  return back;
}

Status Run::CarryOut(const Plan& plan, const RunFiles& files, uint32_t old_crc,
                     std::string* unsure) {
  std::unique_ptr<File> data = std::move(data_);
  std::unique_ptr<JournalReader> journal;
  JournalCondition condition;
  Status s = JournalReader::Open(env_, files.jnl, &journal, &condition);
  if (s.ok() && condition != JournalCondition::kCommitted) {
    s = Status::Runtime(rte::kDeviceFault, "journal unreadable", files.jnl);
  }
  MoveRunner runner(env_, files, journal.get());
  if (s.ok()) s = runner.Init();
  if (!s.ok()) {
    // Nothing has moved yet.
    journal.reset();
    DropWorkFiles(env_, files, nullptr);
    UndoOwnCopy(env_, files_, &own_).IgnoreError();
    return s;
  }
  DataCommit commit = CommitOf(files, std::move(data), old_crc, plan.writes_data());
  bool only_forward = false;
  s = runner.Forward(
      Start::kPlanned, &commit,
      [&] {
        ORVA_RETURN_IF_ERROR(plan.Walk(files, report_));
        return report_->Flush();
      },
      &only_forward);
  // Should rolling back fail too, the journal is left for the next start.
  if (!s.ok() && !only_forward) {
    Status back = RollBackAfter(s, files, &runner, &commit);
    if (s.IsRefused() && !back.ok()) return back;
  }
  // The run is done, but what another program did meanwhile is not known.
  if (s.ok()) *unsure = commit.unsure;
  return s;
}

}  // namespace orva::purge
