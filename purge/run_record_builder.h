// The record of a purge (run_record.h) written as its data pass reads the
// data file, as the work file ORVAnn.RUN, on disk before the journal that
// moves it into the run's first folder is committed: the head from the
// plan's counts and folders, each old record's fate (the plan's new number
// or place, the digest of the new record, and the old bytes of a record the
// run rewrites) as the pass reads the record, then the leftovers kept and
// each attachment's move, named as the plan's walk names it (the same names
// the files are moved by). Of the fates nothing stays in memory, so that a
// run of many records holds little.
#ifndef ORVA_PURGE_RUN_RECORD_BUILDER_H_
#define ORVA_PURGE_RUN_RECORD_BUILDER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "common/console_codec.h"
#include "common/env.h"
#include "purge/database_files.h"
#include "purge/plan.h"
#include "purge/run_record.h"

namespace orva::purge {

class RunRecordBuilder {
 public:
  // `who` is the identity the run works with in the database's directory;
  // `plan` is the purge's, which keeps a record (a Move::Record among its
  // moves).
  RunRecordBuilder(Env* env, const RunFiles& files, int db, const WorkingIdentity& who,
                   const Plan& plan);

  // Before the first record, with the data file the run writes and leaves:
  // creates the work file, given the data file's mode, group and owner as
  // far as this process may give them (a group member's run leaves it the
  // member's own), and writes the head.
  Status Start(const FileFacts& data);
  // The next old record (its DataRecord::kSize bytes), the bytes the new
  // data file holds for it (nullptr for a dropped one), and its step.
  Status AddRecord(const uint8_t* old_rec, const uint8_t* new_rec, const RecordStep& step);
  // The lines of the leftovers and of the moves, and the last one; the
  // work file forced to disk and closed.
  Status Finish();

 private:
  // Writes what is gathered once it is a chunk, or all of it.
  Status Write(bool all);
  Status Fault(const std::string& why) const;

  Env* env_;
  const RunFiles& files_;
  const Plan& plan_;
  RunRecord record_;  // its head; its files: the leftovers
  std::unique_ptr<ConsoleCodec> codec_;
  std::unique_ptr<File> file_;
  std::string text_;  // not written yet
  uint16_t fates_ = 0;
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_RUN_RECORD_BUILDER_H_
