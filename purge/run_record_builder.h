// The record of a run (run_record.h) written as the run plans it, as the
// work file ORVAnn.RUN, on disk before the journal that moves it into the
// run's folder is committed: the head once its facts are known, each old
// record's fate as the run reads the record, then the leftovers set aside
// and each move with the names it moves (PathsOf, the same names the files
// are moved by). Of the fates nothing stays in memory but the counts, so
// that a run of many records holds little.
#ifndef ORVA_PURGE_RUN_RECORD_BUILDER_H_
#define ORVA_PURGE_RUN_RECORD_BUILDER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/console_codec.h"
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

  // The leftovers the run kept; before Start.
  void AddLeftovers(const std::vector<LeftoverMove>& kept);
  // Once the head's facts are known, before the first record: each old
  // record's deletion mark, the data file the run writes and leaves, and
  // whether the run makes ORVAnn.DEL. Creates the work file, given the data
  // file's mode, group and owner as far as this process may give them (a
  // group member's run leaves it the member's own), and writes the head,
  // where the run changes anything that a record must tell; else the record
  // stays unwritten.
  Status Start(const std::vector<bool>& deleted, const FileFacts& data, bool made_folder);
  // The next old record (its DataRecord::kSize bytes), kept or dropped.
  Status AddRecord(const uint8_t* old_rec, bool deleted);
  // An attachment's move (the work files' moves are not told).
  void AddMove(const Move& move);

  // Whether the run changes anything that a record must tell: it drops a
  // record or sets a leftover aside, as Start finds. Without a drop no
  // record is renumbered, so no attachment moves; a move all the same is
  // a fault that Finish tells rather than a record without it.
  bool changes_anything() const { return writing_ || !moves_.empty(); }

  // The lines of the leftovers and of the moves, and the last one; the
  // work file forced to disk and closed.
  Status Finish();

 private:
  // Writes what is gathered once it is a chunk, or all of it.
  Status Write(bool all);
  Status Fault(const std::string& why) const;

  Env* env_;
  const DatabaseFiles& files_;
  RunRecord record_;  // its head; its files: the leftovers
  // The attachments' moves, kept as the journal keeps them and named only
  // as they are written.
  std::vector<Move> moves_;
  bool writing_ = false;
  std::unique_ptr<ConsoleCodec> codec_;
  std::unique_ptr<File> file_;
  std::string text_;  // not written yet
  uint16_t kept_ = 0;
  uint16_t dropped_ = 0;
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_RUN_RECORD_BUILDER_H_
