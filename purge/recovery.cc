#include "purge/recovery.h"

#include <memory>
#include <string>
#include <vector>

#include "purge/attachments.h"
#include "purge/data_record.h"
#include "purge/journal.h"
#include "purge/leftovers.h"
#include "purge/messages.h"
#include "purge/moves.h"
#include "purge/own_copy.h"
#include "purge/plan_check.h"
#include "purge/refusal.h"
#include "purge/report.h"
#include "purge/set_aside_folders.h"

namespace orva::purge {

const char kNoStateMatches[] =
    "damaged, or the files match neither the state before its run nor after it";

namespace {

enum class Direction { kForward, kRollBack, kImpossible };

// Which way an interrupted run can be brought to an end, from where its
// journal says it stands and what the data file and the work file hold.
// Before its commit point a run goes forward with the new data in the work
// file beside the old data in place, and back with the old data in place;
// a run that was being undone is undone to the end. Past the commit point
// the data file may hold part of each: only forward is left, with the new
// data in the work file or already in place.
Direction Decide(RunState state, DataState bbs, DataState work) {
  switch (state) {
    case RunState::kCommit:
      return HoldsNew(work) || HoldsNew(bbs) ? Direction::kForward
                                            : Direction::kImpossible;
    case RunState::kPhaseB:
      // The program's previous version put the new data in place by
      // renaming the work file over the data file in this state.
      if (HoldsNew(bbs) && work == DataState::kAbsent) return Direction::kForward;
      [[fallthrough]];
    case RunState::kPhaseA:
      if (HoldsOld(bbs) && HoldsNew(work)) return Direction::kForward;
      break;
    case RunState::kUndoA:
      break;
  }
  return HoldsOld(bbs) ? Direction::kRollBack : Direction::kImpossible;
}

// Which way a committed journal's run can go, from where its files are;
// nothing is changed until they are known to be where the journal can find
// them. *bbs is what the data file holds.
Status FindDirection(Env* env, const RunFiles& files, JournalReader* journal,
                     MoveRunner* runner, DataState* bbs, Direction* direction) {
  *direction = Direction::kImpossible;
  MoveRunner::Location where;
  ORVA_RETURN_IF_ERROR(runner->Locate(&where));
  if (!where.consistent) return Status::OK();
  DataState work = DataState::kOther;
  ORVA_RETURN_IF_ERROR(ClassifyData(env, files.bbs, journal->facts(), bbs));
  ORVA_RETURN_IF_ERROR(ClassifyData(env, files.new_data, journal->facts(), &work));
  // Past the commit point the data file is let go once it holds the new
  // data; what the host appended since stays after it.
  if (journal->state() == RunState::kCommit && *bbs == DataState::kOther) {
    bool appended = false;
    ORVA_RETURN_IF_ERROR(NewDataThenRecords(env, files.bbs, journal->facts(),
                                            DataRecord::kSize, &appended));
    if (appended) *bbs = DataState::kNew;
  }
  *direction = Decide(journal->state(), *bbs, work);
  // Going forward without the dropped records would lose them: they are
  // still in the old data, which going back keeps.
  if (*direction == Direction::kForward && where.dropped_records_missing) {
    *direction = HoldsOld(*bbs) ? Direction::kRollBack : Direction::kImpossible;
  }
  return Status::OK();
}

// Carries an interrupted run forward. The data file is held as a run holds
// it; should another process have it open before the commit point, the run
// is undone instead, which leaves the data file alone. Past the commit
// point it is finished all the same: the data file's content is only whole
// again once it is.
Status FinishForward(Env* env, const RunFiles& files, MoveRunner* runner,
                     RunState state, DataState bbs, Recovered* result) {
  DataCommit commit;
  commit.write = !HoldsNew(bbs);
  ExclusiveUse use;
  if (commit.write) {
    Status s = env->OpenExclusive(files.bbs, &commit.data, &use);
    if (s.IsBusy() && state != RunState::kCommit) {
      env->console()->Note(env->LinuxSide(files.bbs, OpenElsewhere(env, files.bbs)));
      ORVA_RETURN_IF_ERROR(runner->RollBack(JournalRemoval::kFlushed));
      *result = Recovered::kRolledBack;
      return Status::OK();
    }
    if (s.IsBusy()) {
      s = env->OpenReadWrite(files.bbs, &commit.data);
      if (s.ok()) {
        FileFacts dir;
        ORVA_RETURN_IF_ERROR(commit.data->Identify(&use.facts));
        ORVA_RETURN_IF_ERROR(env->Identify(files.LockPath(), &dir));
        use.facts.dir_owner = dir.owner;
      }
    }
    if (s.IsUnopenable() || (s.ok() && !DataFileMayBeWritten(use.facts))) {
      commit.data.reset();
      *result = Recovered::kImpossible;  // nothing has been changed yet
      return Status::OK();
    }
    ORVA_RETURN_IF_ERROR(s);
    // Other names (a snapshot) keep the old records, as a run leaves them.
    if (use.facts.links > 1) {
      OwnCopy own;
      Status made = MakeOwnCopy(env, files, &commit.data, &use, &own);
      if (made.IsRefused()) {
        *result = Recovered::kImpossible;
        return Status::OK();
      }
      ORVA_RETURN_IF_ERROR(made);
      commit.held_until_dropped = std::move(own.original);
    }
  }
  if (!commit.write) {
    // The new data in place may be in the page cache alone, written by a
    // run killed before its flush: it is on disk before the work file that
    // also holds it goes.
    std::unique_ptr<File> data;
    ORVA_RETURN_IF_ERROR(env->OpenRead(files.bbs, &data));
    ORVA_RETURN_IF_ERROR(data->Sync());
    ORVA_RETURN_IF_ERROR(data->Close());
  }
  // The original of a data file the run gave a file of its own.
  if ((runner->flags() & kOwnCopy) != 0 || commit.held_until_dropped) {
    commit.drop_after = files.own_old;
  }
  commit.leased = use.leased;
  bool past_commit = false;
  ORVA_RETURN_IF_ERROR(
      runner->Forward(Start::kInterrupted, &commit, nullptr, &past_commit));
  if (!commit.unsure.empty()) env->console()->Note(env->LinuxSide(files.bbs, commit.unsure));
  *result = Recovered::kForward;
  return Status::OK();
}

// Whether a run of this database may have changed anything, judged
// without its journal. A run changes nothing before its commit; its first
// changes after it are its folders in ORVAnn.DEL, made before any file
// moves (every run that moves a file also drops a record, whose copy goes
// there), and its first change of the data file comes later still. So
// nothing has changed while no interim name is held and neither the data
// file nor anything in ORVAnn.DEL was changed or made after the journal
// was made. Where the file system keeps no creation times, anything counts
// as changed.
Status AnythingChanged(Env* env, const DatabaseFiles& files, bool* changed) {
  *changed = true;
  FileFacts journal, data;
  ORVA_RETURN_IF_ERROR(env->Identify(files.jnl, &journal));
  ORVA_RETURN_IF_ERROR(env->Identify(files.bbs, &data));
  const int64_t made = journal.created_ns;
  if (made == 0 || data.modified_ns >= made) return Status::OK();
  DirectoryScan scan;
  ORVA_RETURN_IF_ERROR(DirectoryScan::Read(env, files.dir, files.lead, files.folder_name, &scan));
  if (scan.AnyInterimHeld()) return Status::OK();
  if (scan.set_aside_folder_held()) {
    std::vector<std::string> paths = {files.folder.entry()};
    ORVA_RETURN_IF_ERROR(env->ListDir(
        files.folder.prefix(), [&](std::string_view name, EntryType) {
          paths.push_back(files.folder / name);
        }));
    for (const std::string& path : paths) {
      FileFacts f;
      ORVA_RETURN_IF_ERROR(env->Identify(path, &f));
      if (f.created_ns == 0 || f.created_ns >= made) return Status::OK();
    }
  }
  *changed = false;
  return Status::OK();
}

// A journal without its trailer was torn while it was written, before the
// run's first move: the data file and the attachments are untouched, and
// only the partial work file is left. A file that is not a beginning of a
// journal, or one some of whose moves were made all the same (a committed
// journal whose end was damaged since), changes nothing.
Status RecoverUncommitted(Env* env, const DatabaseFiles& base, RunMode mode, RunReport* report,
                          Recovered* result) {
  *result = Recovered::kImpossible;
  FileState bbs;
  ORVA_RETURN_IF_ERROR(env->Probe(base.bbs, &bbs));
  if (bbs == FileState::kAbsent || bbs == FileState::kNotRegular) {
    return Status::OK();
  }
  std::vector<Move> moves;
  bool torn = false;
  RunKind kind;
  ORVA_RETURN_IF_ERROR(JournalReader::ReadTorn(env, base.jnl, &moves, &torn, &kind));
  // A run that takes a purge back made its work file in that purge's
  // folder, once its header, which says so, was on disk.
  const RunFiles files(base, kind);
  if (!torn) {
    // Not a beginning of a journal either (a power cut before its flush
    // can leave it at its size, zero-filled): it is dropped only when
    // nothing in the directory can have moved.
    bool changed = true;
    ORVA_RETURN_IF_ERROR(AnythingChanged(env, files, &changed));
    if (changed) return Status::OK();
  }
  for (const Move& m : moves) {
    // The dropped records' work file may not have been made yet.
    if (m.of_work_file()) continue;
    const MovePaths p = PathsOf(files, m);
    // Before phase A each file is under its old name, and nothing under
    // the name phase A gives it (a new name reached through an interim one
    // may still be another file's).
    FileState before, after_a = FileState::kAbsent;
    ORVA_RETURN_IF_ERROR(env->ProbeExact(p.before, &before));
    if (m.moves_in_phase_a()) {
      ORVA_RETURN_IF_ERROR(env->ProbeExact(p.after_a, &after_a));
    }
    if (before == FileState::kAbsent || after_a != FileState::kAbsent) {
      return Status::OK();
    }
  }
  if (mode == RunMode::kPreview) {
    *result = Recovered::kRolledBack;
    return Status::OK();
  }
  if (torn || kind.undoes()) {
    // A beginning of this program's journal: the work files are its run's.
    bool deleted = false;
    ORVA_RETURN_IF_ERROR(RemoveWorkFiles(env, files, &deleted));
    // The work files are gone before the journal that explains them.
    if (deleted) ORVA_RETURN_IF_ERROR(env->SyncDir(files.work_dir));
  } else {
    // Bytes that prove nothing (a journal zero-filled by a power cut, say)
    // cannot make the files at the work names this program's: they are
    // kept, set aside before the journal goes.
    std::vector<std::string> work;
    ORVA_RETURN_IF_ERROR(
        FindLeftovers(env, files, {&files.new_data, &files.dropped, &files.record}, &work));
    std::vector<LeftoverMove> kept;
    SetAsideFolders folders(env, files);
    ORVA_RETURN_IF_ERROR(SetAsideLeftovers(env, files, work, &folders, mode,
                                           "not shown to be a work file by its journal",
                                           report, &kept));
  }
  ORVA_RETURN_IF_ERROR(RemoveJournal(env, files, JournalRemoval::kFlushed));
  *result = Recovered::kRolledBack;
  return Status::OK();
}

// Whether the entry at the journal's name may be read as a journal: only
// a regular file with one link, of the identity the directory's names are
// reached with, and no bigger than any plan. *fault says why not; *none is
// true when there is no journal at all (nothing, a directory, a device).
Status AdmitJournal(Env* env, const DatabaseFiles& files, bool* none,
                    std::string* fault) {
  *none = false;
  fault->clear();
  FileFacts f;
  Status s = env->Identify(files.jnl, &f);
  if (s.IsNotFound()) {
    *none = true;
    return Status::OK();
  }
  if (s.IsUnopenable()) {
    *fault = s.reason();
    return Status::OK();
  }
  ORVA_RETURN_IF_ERROR(s);
  WorkingIdentity who;
  ORVA_RETURN_IF_ERROR(env->WorkIn(files.dir, &who));
  if (f.type == EntryType::kDirectory || f.type == EntryType::kOther) {
    *none = true;
  } else if (f.type != EntryType::kRegular) {
    *fault = "a symbolic link, not a journal";
  } else if (f.links != 1) {
    *fault = "it has other hard links";
  } else if (f.owner != who.uid && !(who.switched && f.owner == 0)) {
    // Root's journal in another user's directory is an earlier root run's,
    // given to that user before a run (a preview leaves it root's).
    *fault = "it belongs to user " + std::to_string(f.owner) + ", not to " + who.name;
  } else if (f.size > MostJournalBytes()) {
    *fault = "larger than any journal";
  }
  return Status::OK();
}

}  // namespace

bool DataFileMayBeWritten(const FileFacts& facts) {
  return facts.links <= 1 || facts.owner == facts.dir_owner;
}

namespace {

// Takes an interrupted run back to its old state; a data file the run gave
// a file of its own gets its original back, and the copy goes.
Status FinishBack(Env* env, const RunFiles& files, MoveRunner* runner) {
  ORVA_RETURN_IF_ERROR(runner->RollBack(JournalRemoval::kFlushed));
  FileFacts old;
  if ((runner->flags() & kOwnCopy) != 0 && env->Identify(files.own_old, &old).ok() &&
      old.type == EntryType::kRegular) {
    ORVA_RETURN_IF_ERROR(env->Exchange(files.bbs, files.own_old));
    ORVA_RETURN_IF_ERROR(env->Delete(files.own_old));
    ORVA_RETURN_IF_ERROR(env->SyncDir(files.dir));
  }
  return Status::OK();
}

// The run of a committed journal whose plan holds up, brought to an end.
Status RecoverCommitted(Env* env, const DatabaseFiles& base, JournalReader* journal,
                        RunMode mode, Recovered* result, std::string* why) {
  // A run that takes a purge back has its work file in that purge's folder.
  const RunKind kind = journal->kind();
  const RunFiles files(base, kind);
  MoveRunner runner(env, files, journal);
  ORVA_RETURN_IF_ERROR(runner.Init());
  ORVA_RETURN_IF_ERROR(runner.CheckFolders(why));
  if (!why->empty()) {
    *result = Recovered::kImpossible;
    return journal->Close();
  }
  DataState bbs = DataState::kOther;
  Direction direction = Direction::kImpossible;
  ORVA_RETURN_IF_ERROR(FindDirection(env, files, journal, &runner, &bbs, &direction));
  // A preview says what would be done, and does nothing.
  if (direction == Direction::kImpossible || mode == RunMode::kPreview) {
    *result = direction == Direction::kForward ? Recovered::kForward
              : direction == Direction::kRollBack  ? Recovered::kRolledBack
                                               : Recovered::kImpossible;
    if (*result == Recovered::kImpossible) *why = kNoStateMatches;
    return journal->Close();
  }
  if (direction == Direction::kRollBack) {
    ORVA_RETURN_IF_ERROR(FinishBack(env, files, &runner));
    *result = Recovered::kRolledBack;
    return Status::OK();
  }
  ORVA_RETURN_IF_ERROR(FinishForward(env, files, &runner, journal->state(), bbs, result));
  if (*result == Recovered::kImpossible) *why = "the data file may not be written";
  return Status::OK();
}

}  // namespace

Status RecoverDatabase(Env* env, const DatabaseFiles& base, RunMode mode, RunReport* report,
                       Recovered* result, std::string* why) {
  *result = Recovered::kNothing;
  why->clear();
  bool none = false;
  ORVA_RETURN_IF_ERROR(AdmitJournal(env, base, &none, why));
  if (none) return Status::OK();
  if (!why->empty()) {
    *result = Recovered::kImpossible;
    return Status::OK();
  }
  std::unique_ptr<JournalReader> journal;
  JournalCondition condition;
  ORVA_RETURN_IF_ERROR(JournalReader::Open(env, base.jnl, &journal, &condition));
  switch (condition) {
    case JournalCondition::kDamaged:
      // Its plan can no longer be trusted: change nothing.
      *why = kNoStateMatches;
      *result = Recovered::kImpossible;
      return Status::OK();
    case JournalCondition::kTorn:
      ORVA_RETURN_IF_ERROR(RecoverUncommitted(env, base, mode, report, result));
      if (*result == Recovered::kImpossible) *why = kNoStateMatches;
      return Status::OK();
    case JournalCondition::kCommitted:
      break;
  }
  ORVA_RETURN_IF_ERROR(CheckPlan(journal.get(), DataRecord::kSize, why));
  if (!why->empty()) {
    *result = Recovered::kImpossible;
    return journal->Close();
  }
  return RecoverCommitted(env, base, journal.get(), mode, result, why);
}

bool DamageOfItsOwn(const Status& failure) {
  if (failure.IsUnopenable()) return true;
  if (failure.kind() != Status::Kind::kRuntime) return false;
  switch (failure.number()) {
    case rte::kFileNotFound:
    case rte::kPathNotFound:
    case rte::kAccessDenied:
    case rte::kReadCutShort:
    case rte::kWriteProtected:
      return true;
  }
  return false;
}

std::string FailureReason(const Status& failure) {
  std::string why = failure.reason().empty() ? failure.what() : failure.reason();
  if (why.empty()) why = failure.ToString();
  return "its recovery failed: " + why;
}

Status RecoverInterruptedRuns(Env* env, const Catalogue& cat, RunMode mode, RunReport* report,
                              bool* unrecoverable) {
  *unrecoverable = false;
  for (int n = 1; n <= cat.count; ++n) {
    const DatabaseFiles files(cat, n);
    // A directory that cannot be worked in is refused when it is purged.
    WorkingIdentity who;
    if (!env->WorkIn(files.dir, &who).ok()) continue;
    FileFacts journal;
    if (!env->Identify(files.jnl, &journal).ok()) continue;
    std::unique_ptr<FileLock> lock;
    Status s = env->Lock(files.LockPath(), &lock);
    if (s.IsBusy()) continue;  // the run is still going on
    Recovered result;
    std::string why;
    if (s.ok() || s.IsUnopenable()) s = RecoverDatabase(env, files, mode, report, &result, &why);
    // What fails here is this database's alone: it is told, and refused
    // when it is purged.
    if (!s.ok() && !DamageOfItsOwn(s)) return s;
    if (!s.ok()) {
      result = Recovered::kImpossible;
      why = FailureReason(s);
    }
    // A journal that cannot be recovered from refuses its own database
    // alone: the others are purged as ever.
    if (result == Recovered::kImpossible) *unrecoverable = true;
    ORVA_RETURN_IF_ERROR(report->Recovery(files, result, why, mode));
  }
  return Status::OK();
}

}  // namespace orva::purge
