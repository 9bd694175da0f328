#include "purge/recovery.h"

#include <memory>

#include "purge/journal.h"
#include "purge/messages.h"

namespace orva::purge {

namespace {

// The exchange puts the new data in place in the same steps as a run:
// data file aside to ".$$$", work file to the data file's name, ".$$$" to
// ".BAK", and that deleted.
enum class ExchangeStep {
  kDone,
  kMoveOldAside,   // .BBS (old) -> .$$$
  kNewInPlace,     // .BAK (new) -> .BBS
  kOldToWorkName,  // .$$$ (old) -> .BAK
  kDeleteOld,      // delete .BAK (old)
  kInconsistent,
};

ExchangeStep NextExchangeStep(DataState bbs, DataState bak, DataState tmp) {
  const bool no_bak = bak == DataState::kAbsent;
  const bool no_tmp = tmp == DataState::kAbsent;
  const bool no_bbs = bbs == DataState::kAbsent;
  if (HoldsNew(bbs) && no_bak && no_tmp) return ExchangeStep::kDone;
  // Tested before the first step: when the old and the new data are the
  // same bytes (nothing to drop, an empty file), the last step's state
  // reads like the first one's, and going back to the first step would
  // go round in circles.
  if (HoldsNew(bbs) && HoldsOld(bak) && no_tmp) return ExchangeStep::kDeleteOld;
  if (HoldsOld(bbs) && HoldsNew(bak) && no_tmp) {
    return ExchangeStep::kMoveOldAside;
  }
  if (no_bbs && HoldsNew(bak) && HoldsOld(tmp)) return ExchangeStep::kNewInPlace;
  if (HoldsNew(bbs) && no_bak && HoldsOld(tmp)) {
    return ExchangeStep::kOldToWorkName;
  }
  return ExchangeStep::kInconsistent;
}

struct DataStates {
  DataState bbs, bak, tmp;
};

Status ClassifyAll(Env* env, const DatabaseFiles& files, const DataFacts& facts,
                   DataStates* st) {
  ORVA_RETURN_IF_ERROR(ClassifyData(env, files.bbs, facts, &st->bbs));
  ORVA_RETURN_IF_ERROR(ClassifyData(env, files.bak, facts, &st->bak));
  return ClassifyData(env, files.tmp, facts, &st->tmp);
}

Status FinishExchange(Env* env, const DatabaseFiles& files,
                      const DataFacts& facts) {
  for (int guard = 0; guard < 8; ++guard) {
    DataStates st;
    ORVA_RETURN_IF_ERROR(ClassifyAll(env, files, facts, &st));
    switch (NextExchangeStep(st.bbs, st.bak, st.tmp)) {
      case ExchangeStep::kDone:
        return Status::OK();
      case ExchangeStep::kMoveOldAside:
        ORVA_RETURN_IF_ERROR(env->Rename(files.bbs, files.tmp));
        break;
      case ExchangeStep::kNewInPlace:
        ORVA_RETURN_IF_ERROR(env->Rename(files.bak, files.bbs));
        break;
      case ExchangeStep::kOldToWorkName:
        ORVA_RETURN_IF_ERROR(env->Rename(files.tmp, files.bak));
        break;
      case ExchangeStep::kDeleteOld:
        ORVA_RETURN_IF_ERROR(env->Delete(files.bak));
        break;
      case ExchangeStep::kInconsistent:
        return Status::Runtime(rte::kDeviceFault, "data files changed",
                               files.bbs);
    }
  }
  return Status::Runtime(rte::kDeviceFault, "data files changed", files.bbs);
}

Status DropJournal(Env* env, const DatabaseFiles& files,
                   std::unique_ptr<JournalReader> journal) {
  // Every change must be on disk before the journal that describes it goes.
  ORVA_RETURN_IF_ERROR(env->SyncDir(files.dir));
  if (journal) ORVA_RETURN_IF_ERROR(journal->Close());
  ORVA_RETURN_IF_ERROR(env->Delete(files.jnl));
  return env->SyncDir(files.dir);
}

// A journal without its trailer: the run ended before its first rename, so
// the data file and the attachments are untouched; only the partial work
// file is left.
Status RecoverUncommitted(Env* env, const DatabaseFiles& files,
                          Recovered* result) {
  FileState bbs;
  ORVA_RETURN_IF_ERROR(env->Probe(files.bbs, &bbs));
  if (bbs == FileState::kAbsent || bbs == FileState::kNotRegular) {
    *result = Recovered::kImpossible;
    return Status::OK();
  }
  FileState bak;
  ORVA_RETURN_IF_ERROR(env->Probe(files.bak, &bak));
  if (bak == FileState::kPresent || bak == FileState::kReadOnly) {
    ORVA_RETURN_IF_ERROR(env->Delete(files.bak));
  }
  ORVA_RETURN_IF_ERROR(DropJournal(env, files, nullptr));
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
  bool committed = false;
  bool damaged = false;
  ORVA_RETURN_IF_ERROR(
      JournalReader::Open(env, files.jnl, &journal, &committed, &damaged));
  if (damaged) {
    // Its plan can no longer be trusted: change nothing.
    *result = Recovered::kImpossible;
    return Status::OK();
  }
  if (!committed) return RecoverUncommitted(env, files, result);

  const DataFacts facts = journal->facts();
  DataStates st;
  ORVA_RETURN_IF_ERROR(ClassifyAll(env, files, facts, &st));
  const ExchangeStep next = NextExchangeStep(st.bbs, st.bak, st.tmp);

  if (journal->state() == kStateForward &&
      next != ExchangeStep::kInconsistent) {
    // The whole plan was on disk and the new data is complete: finish it.
    ORVA_RETURN_IF_ERROR(ReplayRenames(env, files, journal.get(),
                                       journal->size()));
    ORVA_RETURN_IF_ERROR(env->SyncDir(files.dir));
    ORVA_RETURN_IF_ERROR(FinishExchange(env, files, facts));
    ORVA_RETURN_IF_ERROR(DropJournal(env, files, std::move(journal)));
    *result = Recovered::kForward;
    return Status::OK();
  }

  // Undo: the old data goes back under the data file's name and every
  // attachment back to its old number.
  const bool old_in_place = HoldsOld(st.bbs);
  const bool old_aside = st.bbs == DataState::kAbsent && HoldsOld(st.tmp);
  if (!old_in_place && !old_aside) {
    ORVA_RETURN_IF_ERROR(journal->Close());
    *result = Recovered::kImpossible;
    return Status::OK();
  }
  if (journal->state() != kStateUndoing) {
    ORVA_RETURN_IF_ERROR(journal->MarkUndoing());
  }
  if (old_aside) ORVA_RETURN_IF_ERROR(env->Rename(files.tmp, files.bbs));
  ORVA_RETURN_IF_ERROR(
      UndoRenames(env, files, journal.get(), journal->size()));
  if (HoldsNew(st.bak)) ORVA_RETURN_IF_ERROR(env->Delete(files.bak));
  ORVA_RETURN_IF_ERROR(DropJournal(env, files, std::move(journal)));
  *result = Recovered::kBack;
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

Status RecoverInterruptedRuns(Env* env, const Catalogue& cat) {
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
      return Status::Stop(1, RecoveryLine(files, result));
    }
    ORVA_RETURN_IF_ERROR(env->console()->Write(RecoveryLine(files, result)));
  }
  return Status::OK();
}

}  // namespace orva::purge
