// The moves of a journal carried out, or taken back, phase by phase: by the
// run that planned them and by the start-up that finishes or undoes an
// interrupted run.
//
// Every step ends by forcing what it changed to disk, in the order a power
// cut cannot undo halfway: a file's new directory before its old one. A
// step repeated after an interruption first looks where each file is and
// passes over a move already made.
#ifndef ORVA_PURGE_MOVES_H_
#define ORVA_PURGE_MOVES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/env.h"
#include "purge/database_files.h"
#include "purge/journal.h"
#include "purge/work_files.h"

namespace orva::purge {

// Where a step starts from.
enum class Start {
  kPlanned,      // the run that has just planned the moves: each is made
  kInterrupted,  // a start-up after an interruption: each file is looked
                 // for first, and a move already made is passed over
};

// The data file's part in carrying a run forward.
struct DataCommit {
  // The data file, open for writing (and held for exclusive use where it
  // can be). The commit writes the new data into it and closes it, which
  // ends that use.
  std::unique_ptr<File> data;
  // False when the data file holds the new data already.
  bool write = true;
  // Asked right before the commit point, and again right before the first
  // byte of the data file is written (phase B done), nullptr for nothing
  // to ask: OK, or the failure (a refusal, say) for which the caller takes
  // the run back, at the second ask from its committed state.
  std::function<Status()> still_ours;
  // Whether `data` is held with a lease; without one, or once the lease
  // is broken, the data file is read back after the write.
  bool leased = false;
  // A name to remove once the data file holds the new data, with the same
  // flush as the rest (ORVAnn.OLD), "" for none; and the file it names,
  // held until then.
  std::string drop_after;
  std::unique_ptr<File> held_until_dropped;
  // Set by the commit when it cannot vouch for the data file: why (the
  // lease was broken while it was written, or another program wrote to it
  // meanwhile, so that it was not cut) and what to look at. The run ends
  // all the same, but not as a success.
  std::string unsure;
};

class MoveRunner {
 public:
  MoveRunner(Env* env, const RunFiles& files, JournalReader* journal)
      : env_(env), files_(files), journal_(journal) {}

  // Reads which set-aside folders the moves use; call once first.
  Status Init();
  // The journal's flags.
  uint32_t flags() const { return journal_->flags(); }

  // Where the files of an interrupted run lie.
  struct Location {
    // Each file lies under one of the two names that the phase the
    // journal's state names gives it; only the run's own files may be
    // under neither before phase B (a work file's making was lost, or a
    // run being undone had deleted it), and the runs file set aside after
    // phase A (an undo's, removed once its data is in place).
    bool consistent = true;
    bool dropped_records_missing = false;
  };
  Status Locate(Location* where);

  // The folders the moves use, checked as a run checks them: ORVAnn.DEL
  // and each run folder is a directory where it exists, never a link or
  // another entry. *fault says which is not, empty when all are.
  Status CheckFolders(std::string* fault);

  // Carries the run forward from where the journal's state says to its
  // complete new state and drops the journal: phase A, the commit point,
  // phase B, the new data from the work file into the data file, `report`
  // (when given) once the new state is on disk, then the work file and
  // the journal go. *only_forward tells, after a failure, whether only
  // going forward is left: so it is past the commit point, but for a
  // failure of `still_ours` right before the data file's first byte,
  // which leaves the old data whole for Back.
  Status Forward(Start start, DataCommit* commit,
                 const std::function<Status()>& report, bool* only_forward);
  // Takes the run back from where the journal's state says to the old
  // state: every file under its name before the run, no work file, no
  // folder the run made; then drops the journal. A start that says it
  // undid a run needs the removal flushed; a run that takes itself back
  // after a failure does not (should the journal come back, the next
  // start undoes nothing and says so). From the committed state only
  // where Forward left the way back open (see there).
  Status RollBack(JournalRemoval removal);

 private:
  enum class Phase { kA, kB };
  enum class Way { kForward, kBackward };

  Status DropJournal(JournalRemoval removal);
  bool MadeSetAsideFolder() const {
    return (journal_->flags() & kMadeSetAsideFolder) != 0;
  }
  // Names are taken exactly as the journal spells them, since one name may
  // be held in several cases.
  Status Exists(const std::string& path, bool* exists);
  // A run's own file, deleted when it is there (a step repeated after an
  // interruption finds it gone).
  Status DeleteIfThere(const std::string& path);
  Status Move(const std::string& from, const std::string& to, Start start);
  // Every move of one phase, from its names before the phase to those
  // after it, or the other way back.
  Status MovePhase(Phase phase, Way way, Start start);
  // Makes ORVAnn.DEL (when the run made it) and the run's folders, owned
  // like the database's directory.
  Status MakeFolders(Start start);
  // From the names before the run to those of phase A.
  Status PhaseA(Start start);
  // From the interim names to the new names; forced to disk by the
  // caller's next step.
  Status PhaseB(Start start);
  // The new data from the work file into the data file, cut to its size
  // unless another program wrote to it meanwhile, forced to disk, then
  // checked where no unbroken lease kept other programs out. *began is
  // false while the data file is untouched.
  Status WriteData(DataCommit* commit, bool* began);
  // The work file, open and checked to hold the new data.
  Status OpenWorkFile(std::unique_ptr<File>* work);
  // Where the lease did not keep other programs out all along: what the
  // data file holds, told in commit->unsure where the run cannot vouch for
  // it. `before` is its size before the copy; `cut` whether it was cut.
  Status CheckWritten(DataCommit* commit, uint64_t before, bool cut);
  // Phase B taken back: from the new names to the names of phase A, on
  // disk (the folders it brought files out of first).
  Status UndoPhaseB();
  // Phase A taken back: every file to its name before the run.
  Status UndoPhaseA();
  // Removes the run's empty folders, and ORVAnn.DEL when the run made it
  // and nothing else is in it.
  Status RemoveFolders();
  // Of the run's folders, those that exist (after an interruption) or all.
  Status SyncFolders(Start start);
  // ORVAnn.DEL itself, where the runs file `moved` in or out of it (and,
  // after an interruption, it exists).
  Status SyncSetAsideFolder(bool moved, Start start);
  // Once a purge taken back is complete: that purge's record goes, on disk
  // before anything else goes, so that no power cut leaves the record of a
  // run whose files are as they were before it; then its kept records and
  // the runs files in its folder, and its folders where nothing else is in
  // them.
  Status RetireUndonePurge(Start start);

  Env* env_;
  const RunFiles& files_;
  JournalReader* journal_;
  std::vector<uint16_t> folders_;  // set-aside folder numbers, ascending
  // Whether the plan sets the runs file aside, and puts a new one in.
  bool runs_aside_ = false;
  bool runs_new_ = false;
  // Forward stopped past the commit point with the data file untouched.
  bool can_roll_back_ = false;
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_MOVES_H_
