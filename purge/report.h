// The report of a run: what the run tells, and the console's text of it.
#ifndef ORVA_PURGE_REPORT_H_
#define ORVA_PURGE_REPORT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/env.h"
#include "purge/database_files.h"
#include "purge/journal.h"
#include "purge/moves.h"
#include "purge/planner.h"
#include "purge/recovery.h"
#include "purge/run_mode.h"

namespace orva::purge {

// What a run tells as it goes. A run says each thing through this
// interface, and one implementation turns it into text: the console's
// (NewConsoleReport) is the DOS program's report; a report for scripts
// would be a second one, handed to the same run.
class RunReport {
 public:
  virtual ~RunReport() = default;
  // What becomes of a record.
  enum class Fate {
    kKept,     // it stays, under the number told
    kDropped,  // a purge drops it
    kBack,     // a purge taken back brings it back from the dropped records
  };
  // A record of the data file, in record order.
  virtual Status Record(uint16_t number, Fate fate) = 0;
  // An attachment moved to its new name, set aside, or brought back out
  // of a folder; `paths` are the names it is moved by.
  virtual Status Moved(const Move& move, const MovePaths& paths) = 0;
  // What became of an interrupted run of the database (in a preview, what
  // the next start will do with it).
  virtual Status Recovery(Recovered result, RunMode mode) = 0;
  // Everything told is out.
  virtual Status Flush() = 0;
};

// The report on the console, line for line as the DOS program wrote it
// (an attachment named in capitals, a set-aside file by its place from the
// database's directory on).
std::unique_ptr<RunReport> NewConsoleReport(Console* console, const DatabaseFiles& files);

// The console's line for an interrupted run's outcome ("" for nothing),
// which a refusal also carries.
std::string RecoveryLine(const DatabaseFiles& files, Recovered result,
                         RunMode mode = RunMode::kChange);

// The moves of a run by index, from its journal or, in a preview, from the
// plan.
using MoveSource = std::function<Status(uint32_t index, Move* move)>;

// The report of a complete run: each record, then its attachments' moves.
Status WriteReport(RunReport* report, const DatabaseFiles& files, const MoveSource& moves,
                   uint32_t move_count, const std::vector<bool>& deleted);

// A preview's report: the plan's moves, made nowhere.
Status WritePreview(RunReport* report, const DatabaseFiles& files,
                    const std::vector<bool>& deleted, Planner* planner);

// A data file that ends in a piece shorter than a record: every whole
// record is reported, and the read of the piece ends the run. Nothing is
// created, moved or exchanged, so the old state stays as it was.
Status ReportCutShortFile(RunReport* report, std::unique_ptr<File> data_file);

}  // namespace orva::purge

#endif  // ORVA_PURGE_REPORT_H_
