// The moves of a journal carried out, or taken back, phase by phase: by the
// run that planned them and by the start-up that finishes or undoes an
// interrupted run.
//
// Every step ends by forcing what it changed to disk, in the order a power
// cut cannot undo halfway: a file's new directory before its old one. With
// `check`, a step first looks where each file is and passes over a move
// already made, so that it can be repeated after an interruption; without
// it (the run, which has just planned the moves) it makes every move.
#ifndef ORVA_PURGE_MOVES_H_
#define ORVA_PURGE_MOVES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/env.h"
#include "purge/database_files.h"
#include "purge/journal.h"

namespace orva::purge {

// The names a move's file has: before the run, after phase A, after
// phase B (the same as after phase A but for a move through an interim
// name).
struct MovePaths {
  std::string before;
  std::string after_a;
  std::string after_b;
};
MovePaths PathsOf(const DatabaseFiles& files, const Move& move);

class MoveRunner {
 public:
  MoveRunner(Env* env, const DatabaseFiles& files, JournalReader* journal)
      : env_(env), files_(files), journal_(journal) {}

  // Reads which set-aside folders the moves use; call once first.
  Status Init();

  // True when each file lies under one of the two names that the phase
  // the journal's state names gives it.
  Status Locate(bool* consistent);

  // Makes ORVAnn.DEL (when the run made it) and the run's folders.
  Status MakeFolders(bool check);
  // From the names before the run to those of phase A.
  Status PhaseA(bool check);
  // From the interim names to the new names; forced to disk by the
  // caller's next step.
  Status PhaseB(bool check);
  // Phase B taken back: from the new names to the interim names.
  Status UndoPhaseB();
  // Phase A taken back: every file to its name before the run.
  Status UndoPhaseA();
  // Removes the run's empty folders, and ORVAnn.DEL when the run made it
  // and nothing else is in it.
  Status RemoveFolders();

  // Carries the run forward from where the journal's state says to its
  // complete new state and drops the journal. `exchange` says whether the
  // new data file still has to take the old one's place. `report`, when
  // given, is called once the new state is on disk, before the journal
  // goes. *past_exchange tells, after a failure, whether the old data was
  // already replaced (then only going forward is left).
  Status Forward(bool check, bool exchange, const std::function<Status()>& report,
                 bool* past_exchange);
  // Takes the run back from where the journal's state says to the old
  // state: every file under its name before the run, no work file, no
  // folder the run made; then drops the journal. With `final_flush` the
  // journal's removal is forced to disk too: a start that says it undid a
  // run needs that, a run that takes itself back after a failure does not
  // (should the journal come back, the next start undoes nothing and says
  // so).
  Status Back(bool final_flush);

 private:
  Status DropJournal(bool flush);
  bool MadeSetAsideFolder() const {
    return (journal_->flags() & kMadeSetAsideFolder) != 0;
  }
  // Names are taken exactly as the journal spells them, since one name may
  // be held in several cases.
  Status Exists(const std::string& path, bool* exists);
  Status Move(const std::string& from, const std::string& to, bool check);
  // Every move of one phase, from its names before the phase to those
  // after it, or the other way with `undo`.
  Status MovePhase(bool phase_a, bool undo, bool check);
  // With `check`, only the folders that exist.
  Status SyncFolders(bool check);

  Env* env_;
  const DatabaseFiles& files_;
  JournalReader* journal_;
  std::vector<uint16_t> folders_;  // set-aside folder numbers, ascending
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_MOVES_H_
