// One run of a database's data file, the engine a purge hands its plan to.
// From the lock to the journal's removal it owns the run's files, and each
// thing done to them is done here, once: the directory worked in as its
// owner would, the lock, an earlier run's recovery, the data file opened
// and held, the names the run writes checked, the files no journal explains
// kept aside, a shared data file given a file of its own, the journal and
// the work files made (and dropped when the plan cannot be written), and
// the committed plan carried out or taken back.
//
// The steps, in order (a preview goes no further than KeepLeftovers):
//   Begin          work in the directory, lock it, recover an earlier run
//   OpenData       the data file, held for the run; none: nothing to do
//   CheckNames     the names the run writes are free or hold leftovers
//   KeepLeftovers  what no journal explains, into the run's first folder
//   Prepare        a shared data file's own copy, the journal, the work files
//   (the caller writes its plan: the work files, the journal's moves, and
//   the journal's commit; Abandon when it cannot)
//   CarryOut       phase A, the commit check, phase B, the check again, the
//                  data written, the report, the journal's removal; or
//                  everything taken back
#ifndef ORVA_PURGE_RUN_H_
#define ORVA_PURGE_RUN_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/env.h"
#include "purge/database_files.h"
#include "purge/journal.h"
#include "purge/leftovers.h"
#include "purge/moves.h"
#include "purge/own_copy.h"
#include "purge/run_mode.h"

namespace orva::purge {

class RunReport;

// The files a run writes before its commit: the new data, and the records
// it drops.
struct WorkFiles {
  std::unique_ptr<File> new_data;  // ORVAnn.BAK
  std::unique_ptr<File> dropped;   // ORVAnn.DRP
};

class Run {
 public:
  Run(Env* env, const DatabaseFiles& files, RunMode mode)
      : env_(env), files_(files), mode_(mode) {}

  // Makes the run one that takes back the purge whose first folder is
  // `folder` (DatabaseFiles::TakingBack); call after Begin.
  void TakeBack(uint16_t folder) {
    files_ = files_.TakingBack(folder);
    kind_ = RunKind{RunKind::Of::kTakeBack, folder};
  }
  const DatabaseFiles& files() const { return files_; }

  // *pending in a preview that must stop: what the run would do depends on
  // an earlier run that the next start finishes or undoes. What became of
  // that run is told to `report`.
  Status Begin(RunReport* report, bool* pending);
  // *there is false when there is no data file, which is nothing to run on.
  Status OpenData(bool* there);
  Status CheckNames();
  // `first_folder` gives the number of the run's first folder, asked only
  // when there is anything to keep; *kept says what was (or would be) moved.
  Status KeepLeftovers(const std::function<Status(uint16_t*)>& first_folder,
                       std::vector<LeftoverMove>* kept);
  Status Prepare(bool drops_records, std::unique_ptr<JournalWriter>* journal,
                 WorkFiles* work);
  // What Prepare made goes, the plan being unwritten.
  void Abandon(std::unique_ptr<JournalWriter> journal);
  // `report` tells the run's outcome once its new state is on disk.
  using Report = std::function<Status(JournalReader* journal)>;
  Status CarryOut(uint32_t old_crc, const Report& report);

  // The data file, held, until CarryOut takes it.
  std::unique_ptr<File>& data() { return data_; }
  uint64_t size() const { return size_; }
  const ExclusiveUse& use() const { return use_; }
  const WorkingIdentity& who() const { return who_; }
  // Other names (hard links) share the data file.
  bool shared() const { return use_.facts.links > 1; }
  bool own_copy() const { return own_.made; }

 private:
  // The data file's part in carrying the plan out: the commit check (the
  // file still this run's alone, and still what it read) and a shared
  // file's original, dropped once the new data is in place.
  DataCommit CommitOf(std::unique_ptr<File> data, uint32_t old_crc);
  // The plan taken back after `failure` before the commit point, or past
  // it with the data file not yet written.
  Status TakeBackAfter(const Status& failure, MoveRunner* runner, DataCommit* commit);

  Env* env_;
  DatabaseFiles files_;
  RunMode mode_;
  RunKind kind_;
  WorkingIdentity who_;
  std::unique_ptr<FileLock> lock_;
  std::unique_ptr<File> data_;
  ExclusiveUse use_;
  uint64_t size_ = 0;
  OwnCopy own_;
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_RUN_H_
