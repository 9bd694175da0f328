// The record of a run (run_record.h) gathered as the run plans it: each
// old record's fate in record order, each move with the names it moves
// (PathsOf, the same names the files are moved by), each leftover set
// aside; then written as the work file ORVAnn.RUN, on disk before the
// journal that moves it into the run's folder is committed.
#ifndef ORVA_PURGE_RUN_RECORD_BUILDER_H_
#define ORVA_PURGE_RUN_RECORD_BUILDER_H_

#include <cstdint>
#include <vector>

#include "common/env.h"
#include "purge/database_files.h"
#include "purge/journal.h"
#include "purge/leftovers.h"
#include "purge/run_record.h"

namespace orva::purge {

class RunRecordBuilder {
 public:
  // `who` is the identity the run works with in the database's directory.
  RunRecordBuilder(Env* env, const DatabaseFiles& files, int db,
                   const WorkingIdentity& who);

  // The next old record, kept or dropped.
  void AddRecord(bool deleted);
  // An attachment's move (the work files' moves are not told).
  void AddMove(const Move& move);
  void AddLeftovers(const std::vector<LeftoverMove>& kept);
  // The data file the run writes and leaves.
  void SetDataFile(const FileFacts& facts) {
    record_.data_device = facts.device;
    record_.data_inode = facts.inode;
  }

  // Whether the run changes anything that a record must tell.
  bool changes_anything() const {
    return dropped_ > 0 || !record_.files.empty() || !moves_.empty();
  }

  // Writes the record as the work file, a piece at a time, forced to disk
  // and closed, with the data file's owner and mode.
  Status WriteWorkFile();

 private:
  Env* env_;
  const DatabaseFiles& files_;
  RunRecord record_;  // its files: the leftovers
  // The attachments' moves, kept as the journal keeps them and named only
  // as they are written, so that a run of many records holds little.
  std::vector<Move> moves_;
  uint16_t kept_ = 0;
  uint16_t dropped_ = 0;
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_RUN_RECORD_BUILDER_H_
