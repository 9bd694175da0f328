// One run of a database's data file: the engine that a purge and an undo
// each hand their plan to. From the lock to the journal's removal it owns
// the run's files, and each thing done to them is done here, once: the
// directory worked in as its owner would, the lock, an earlier run's
// recovery, the data file opened and held, the names the run writes
// checked, the files no journal explains kept aside, a shared data file
// given a file of its own, the journal and the work files made (and dropped
// when the plan cannot be written), and the committed plan carried out or
// rolled back. What the run tells goes to the report it is given.
//
// The steps, in order:
//   Begin          work in the directory, lock it, recover an earlier run
//   OpenData       the data file, held for the run; none: nothing to do
//   CheckNames     the names the run writes are free or hold leftovers
//   KeepLeftovers  what no journal explains, into the run's first folder
//   (the caller makes its plan; a preview, and a run that changes nothing,
//   walk it into the report and end there: Tell)
//   Commit         a shared data file's own copy, the journal and the work
//                  files, the caller's data pass, the runs file the run
//                  leaves, the plan's moves into the journal and its
//                  commit; then phase A, the commit check,
//                  phase B, the check again, the data written, the plan's
//                  report, the journal's removal; or everything rolled back
#ifndef ORVA_PURGE_RUN_H_
#define ORVA_PURGE_RUN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/env.h"
#include "purge/data_state.h"
#include "purge/database_files.h"
#include "purge/moves.h"
#include "purge/own_copy.h"
#include "purge/plan.h"
#include "purge/report.h"
#include "purge/run_mode.h"
#include "purge/set_aside_folders.h"

namespace orva::purge {

// The files a run writes before its commit: the new data (where the plan
// writes the data file), and the records a purge drops.
struct WorkFiles {
  std::unique_ptr<File> new_data;
  std::unique_ptr<File> dropped;
};

// A run's own transform of the data: it reads the data file from its start
// (and hands it back, open and held) and writes the work files (the new
// data, and a purge's dropped records and record), each forced to disk,
// and tells the sizes and CRCs of the old data as it read it and of the
// new data.
class DataPass {
 public:
  virtual ~DataPass() = default;
  virtual Status Write(std::unique_ptr<File>* data, WorkFiles* work, DataFacts* facts) = 0;
};

class Run {
 public:
  Run(Env* env, const DatabaseFiles& files, RunMode mode, RunReport* report)
      : env_(env), files_(files), mode_(mode), report_(report), folders_(env, files_) {}

  // Tells the report that a run of `what` begins, and begins it. A preview
  // that must stop, since what the run would do depends on an earlier run
  // that the next start finishes or rolls back, says so in *end (kPending).
  Status Begin(RunKind::Of what, RunEnd* end);
  // *there is false when there is no data file, which is nothing to run on.
  Status OpenData(bool* there);
  Status CheckNames();
  // *kept says what was (or would be) moved.
  Status KeepLeftovers(std::vector<LeftoverMove>* kept);
  // The end of a preview, or of a run whose plan changes nothing: the
  // plan told, nothing changed.
  Status Tell(const Plan& plan);
  // Commits `plan` with `pass` and carries it out (see above). A run that
  // is done but cannot vouch for its data file says so in *end (kUnsure).
  Status Commit(const Plan& plan, DataPass* pass, RunEnd* end);

  // The run's set-aside folders, which its planner numbers its folders by.
  SetAsideFolders* folders() { return &folders_; }
  // The data file, held, until Commit takes it.
  File* data() { return data_.get(); }
  std::unique_ptr<File> TakeData() { return std::move(data_); }
  uint64_t size() const { return size_; }
  const ExclusiveUse& use() const { return use_; }
  const WorkingIdentity& who() const { return who_; }
  // Other names (hard links) share the data file.
  bool shared() const { return use_.facts.links > 1; }

 private:
  // The data file's part in carrying the plan out: the commit check (the
  // file still this run's alone, and still what it read) and a shared
  // file's original, dropped once the new data is in place; `write`
  // whether the data file is written.
  DataCommit CommitOf(const RunFiles& files, std::unique_ptr<File> data, uint32_t old_crc,
                      bool write);
  // Begin's steps after the report's.
  Status BeginRun(bool* pending);
  // What Commit made goes, the plan being unwritten.
  void Abandon(const RunFiles& files, std::unique_ptr<JournalWriter> journal);
  // The plan rolled back after `failure` before the commit point, or past
  // it with the data file not yet written.
  Status RollBackAfter(const Status& failure, const RunFiles& files, MoveRunner* runner,
                       DataCommit* commit);
  // Phase A to the end, and the plan's report once the new state is on
  // disk.
  Status CarryOut(const Plan& plan, const RunFiles& files, uint32_t old_crc,
                  std::string* unsure);

  Env* env_;
  DatabaseFiles files_;
  RunMode mode_;
  RunReport* report_;
  SetAsideFolders folders_;
  WorkingIdentity who_;
  std::unique_ptr<FileLock> lock_;
  std::unique_ptr<File> data_;
  ExclusiveUse use_;
  uint64_t size_ = 0;
  OwnCopy own_;
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_RUN_H_
