#include "purge/recovery.h"

#include <memory>

#include "purge/journal.h"
#include "purge/messages.h"
#include "purge/moves.h"

namespace orva::purge {

namespace {

enum class Direction { kForward, kBack, kImpossible };

bool GoingForward(RunState state) {
  return state == RunState::kPhaseA || state == RunState::kPhaseB;
}

// Which way an interrupted run can be brought to an end, from where its
// journal says it stands and what the data file and the work file hold.
// Forward needs the new data, in place or still under the work name beside
// the old data; back needs the old data in place. A run that was being
// undone is undone to the end.
Direction Decide(RunState state, DataState bbs, DataState bak) {
  const bool forward = (HoldsNew(bbs) && bak == DataState::kAbsent) ||
                       (HoldsOld(bbs) && HoldsNew(bak));
  if (GoingForward(state) && forward) return Direction::kForward;
  if (HoldsOld(bbs)) return Direction::kBack;
  return Direction::kImpossible;
}

// A journal without its trailer was torn while it was written, before the
// run's first move: the data file and the attachments are untouched, and
// only the partial work file is left. A file that is not a beginning of a
// journal, or one some of whose moves were made all the same (a committed
// journal whose end was damaged since), changes nothing.
Status RecoverUncommitted(Env* env, const DatabaseFiles& files,
                          Recovered* result) {
  *result = Recovered::kImpossible;
  FileState bbs;
  ORVA_RETURN_IF_ERROR(env->Probe(files.bbs, &bbs));
  if (bbs == FileState::kAbsent || bbs == FileState::kNotRegular) {
    return Status::OK();
  }
  std::vector<Move> moves;
  bool torn = false;
  ORVA_RETURN_IF_ERROR(JournalReader::ReadTorn(env, files.jnl, &moves, &torn));
  if (!torn) return Status::OK();
  for (const Move& m : moves) {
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
  FileState bak;
  ORVA_RETURN_IF_ERROR(env->Probe(files.bak, &bak));
  if (bak == FileState::kPresent || bak == FileState::kReadOnly) {
    ORVA_RETURN_IF_ERROR(env->Delete(files.bak));
    // The work file is gone before the journal that explains it.
    ORVA_RETURN_IF_ERROR(env->SyncDir(files.dir));
  }
  ORVA_RETURN_IF_ERROR(env->Delete(files.jnl));
  ORVA_RETURN_IF_ERROR(env->SyncDir(files.dir));
  *result = Recovered::kBack;
  return Status::OK();
}

}  // namespace

Status RecoverDatabase(Env* env, const DatabaseFiles& files,
                       Recovered* result) {
  *result = Recovered::kNothing;
  FileState js;
  ORVA_RETURN_IF_ERROR(env->Probe(files.jnl, &js));
  if (js == FileState::kAbsent || js == FileState::kNotRegular) {
    return Status::OK();
  }
  std::unique_ptr<JournalReader> journal;
  JournalCondition condition;
  ORVA_RETURN_IF_ERROR(
      JournalReader::Open(env, files.jnl, &journal, &condition));
  if (condition == JournalCondition::kDamaged) {
    // Its plan can no longer be trusted: change nothing.
    *result = Recovered::kImpossible;
    return Status::OK();
  }
  if (condition == JournalCondition::kTorn) {
    return RecoverUncommitted(env, files, result);
  }

  // Nothing is changed until the files are known to be where the journal
  // can find them.
  MoveRunner runner(env, files, journal.get());
  ORVA_RETURN_IF_ERROR(runner.Init());
  bool consistent = false;
  ORVA_RETURN_IF_ERROR(runner.Locate(&consistent));
  DataState bbs = DataState::kOther;
  DataState bak = DataState::kOther;
  if (consistent) {
    ORVA_RETURN_IF_ERROR(ClassifyData(env, files.bbs, journal->facts(), &bbs));
    ORVA_RETURN_IF_ERROR(ClassifyData(env, files.bak, journal->facts(), &bak));
  }
  const Direction direction =
      consistent ? Decide(journal->state(), bbs, bak) : Direction::kImpossible;
  switch (direction) {
    case Direction::kImpossible:
      *result = Recovered::kImpossible;
      return journal->Close();
    case Direction::kForward: {
      bool past_exchange = false;
      ORVA_RETURN_IF_ERROR(runner.Forward(/*check=*/true,
                                          bak != DataState::kAbsent, nullptr,
                                          &past_exchange));
      *result = Recovered::kForward;
      return Status::OK();
    }
    case Direction::kBack:
      ORVA_RETURN_IF_ERROR(runner.Back(/*final_flush=*/true));
      *result = Recovered::kBack;
      return Status::OK();
  }
  return Status::OK();
}

std::string RecoveryLine(const DatabaseFiles& files, Recovered result) {
  switch (result) {
    case Recovered::kNothing:
      return "";
    case Recovered::kForward:
      return files.bbs + msg::kRecoveredForward + "\n";
    case Recovered::kBack:
      return files.bbs + msg::kRecoveredBack + "\n";
    case Recovered::kImpossible:
      return files.jnl + msg::kCannotRecover + "\n";
  }
  return "";
}

Status RecoverInterruptedRuns(Env* env, const Catalogue& cat, RunMode mode) {
  if (mode == RunMode::kPreview) return Status::OK();  // not yet told
  for (int n = 1; n <= cat.count; ++n) {
    const DatabaseFiles files(cat, n);
    FileState js;
    ORVA_RETURN_IF_ERROR(env->Probe(files.jnl, &js));
    if (js == FileState::kAbsent || js == FileState::kNotRegular) continue;
    std::unique_ptr<FileLock> lock;
    Status s = env->Lock(files.LockPath(), &lock);
    if (s.IsBusy()) continue;  // the run is still going on
    if (!s.ok() && !s.IsUnopenable()) return s;
    Recovered result;
    ORVA_RETURN_IF_ERROR(RecoverDatabase(env, files, &result));
    if (result == Recovered::kImpossible) {
      return Status::Stop(kExitFailure, RecoveryLine(files, result));
    }
    ORVA_RETURN_IF_ERROR(env->console()->Write(RecoveryLine(files, result)));
  }
  return Status::OK();
}

}  // namespace orva::purge
