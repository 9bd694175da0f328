// The report of a run: everything a run tells, as events, and the
// console's text of them.
//
// A run says each thing through RunReport, handed down to it from the
// program's main (and to the start-up's recovery): the outcome of an
// interrupted run, the files it keeps aside, each record and move of its
// plan (a PlanHandler), its notes, and how it ended. The console's report
// (NewConsoleReport) turns them into the DOS program's lines on standard
// output and the notes on standard error; a report for scripts is one more
// implementation, beside it.
#ifndef ORVA_PURGE_REPORT_H_
#define ORVA_PURGE_REPORT_H_

#include <memory>
#include <string>
#include <vector>

#include "common/env.h"
#include "purge/database_files.h"
#include "purge/plan.h"
#include "purge/run_mode.h"

namespace orva::purge {

// What became of an interrupted run of a database.
enum class Recovered {
  kNothing,     // no journal
  kForward,     // the run was completed
  kRolledBack,  // the run was rolled back; the old state is back
  kImpossible,  // the files match neither state; nothing was changed
};

// How a database's run ended, besides its lines.
struct RunEnd {
  enum class Of {
    kDone,         // what it planned is done (or, in a preview, would be)
    kNothingToDo,  // no data file
    kPending,      // a preview that cannot tell: an earlier run is in the way
    kRefused,      // refused, nothing changed: `status` says why
    kUnsure,       // done, but it cannot vouch for the data file: `why`
    kFailed,       // a run-time error (`status`) ended it part-way; its
                   // journal is left for the next start
  };
  Of of = Of::kDone;
  Status status;
  std::string why;
};

class RunReport : public PlanHandler {
 public:
  // An interrupted run of the database, found at start-up or before its
  // run, and what became of it (in a preview, what the next start would
  // do); `why` says why it cannot be recovered from.
  virtual Status Recovery(const DatabaseFiles& files, Recovered result,
                          const std::string& why, RunMode mode) = 0;
  // A run of the database begins: a purge, or an undo, or a preview of
  // either. The records and moves of its plan follow (PlanHandler), once
  // its new state is on disk, or at once in a preview.
  virtual Status Begin(const DatabaseFiles& files, RunKind::Of what, RunMode mode) = 0;
  // A file no journal explains, kept aside in the run's folder before the
  // run (in a preview, that would be); `why` says what it is.
  virtual void Kept(const LeftoverMove& move, const std::string& why) = 0;
  // Something the run says of a path beside its report: a data file held
  // without a lease, one that other names share, what a preview cannot
  // show.
  virtual void Noted(const std::string& path, const std::string& text) = 0;
  // How the run ended.
  virtual Status End(const RunEnd& end) = 0;
  // Everything told is out.
  virtual Status Flush() = 0;
};

// Tells `report` how a database's run that returned `s` ended (`end`, for
// a run that ended normally), and returns what the program goes on with:
// OK; Status::Refused with nothing more to write, for a run that was
// refused or cannot vouch for its data file (told, exit status 1); or the
// failure that ends the program, which is not a run's ending to tell
// (unless the program goes on with the next database: FailedRun).
Status EndRun(RunReport* report, const Status& s, const RunEnd& end);
// Tells `report` that a run-time error ended a database's run part-way,
// for a program that goes on with the next database.
Status FailedRun(RunReport* report, const Status& failure);

// Hands every event to each of `reports` in turn (none owned), so that a
// report for scripts goes beside the console's.
std::unique_ptr<RunReport> NewTeeReport(std::vector<RunReport*> reports);

// The report on the console, line for line as the DOS program wrote it
// (an attachment named in capitals, a set-aside file by its place from the
// database's directory on), and the notes beside it.
std::unique_ptr<RunReport> NewConsoleReport(Env* env);

// The console's line for an interrupted run's outcome ("" for nothing),
// which a refusal also carries.
std::string RecoveryLine(const DatabaseFiles& files, Recovered result,
                         RunMode mode = RunMode::kChange);

// A data file that ends in a piece shorter than a record: every whole
// record is reported, and the read of the piece ends the run. Nothing is
// created, moved or exchanged, so the old state stays as it was.
Status ReportCutShortFile(RunReport* report, std::unique_ptr<File> data_file);

}  // namespace orva::purge

#endif  // ORVA_PURGE_REPORT_H_
