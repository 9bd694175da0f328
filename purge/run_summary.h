// What each database's run came to, counted from its report's events: the
// line `purge --all` writes for a database on standard error, and the
// summary a report for scripts gives of it.
#ifndef ORVA_PURGE_RUN_SUMMARY_H_
#define ORVA_PURGE_RUN_SUMMARY_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "common/env.h"
#include "purge/report.h"

namespace orva::purge {

struct RunSummary {
  int db = 0;
  std::string short_name;  // Shift-JIS, as the catalogue has it
  std::string folder_name; // ORVAnn.DEL
  RunKind::Of what = RunKind::Of::kPurge;
  RunMode mode = RunMode::kChange;
  RunEnd::Of outcome = RunEnd::Of::kDone;
  // Why it was refused, why it cannot vouch for its data file, or what
  // ended it part-way; "" otherwise.
  std::string reason;
  // The console's line of a refusal or of what ended it part-way
  // (Shift-JIS, without its line end); "" otherwise.
  std::string line;
  // An interrupted run of the database, finished or rolled back first.
  Recovered recovered = Recovered::kNothing;
  // The records of the data file before and after, those dropped (a
  // purge's) and those brought back from the dropped records (an undo's).
  uint32_t records_before = 0;
  uint32_t records_after = 0;
  uint32_t dropped = 0;
  uint32_t restored = 0;
  // Attachments given another number, set aside, brought back out of a
  // folder; files of the operator's kept aside before the run and brought
  // back by an undo.
  uint32_t moved = 0;
  uint32_t set_aside = 0;
  uint32_t returned = 0;
  uint32_t leftovers_kept = 0;
  uint32_t leftovers_returned = 0;
  // The run's first folder: a purge's own, or the one of the purge an
  // undo takes back; 0 for none.
  uint16_t folder = 0;
};

// Counts a database's events, from its Begin to its End, and hands the
// summary to `done` at the End. An interrupted run recovered at start-up
// counts towards the database's run that follows.
class SummaryCounter final : public RunReport {
 public:
  explicit SummaryCounter(std::function<Status(const RunSummary&)> done)
      : done_(std::move(done)) {}

  bool WantsPaths() const override { return false; }
  Status Recovery(const DatabaseFiles& files, Recovered result, const std::string& why,
                  RunMode mode) override;
  Status Begin(const DatabaseFiles& files, RunKind::Of what, RunMode mode) override;
  void Kept(const LeftoverMove& move, const std::string& why) override;
  void Noted(const std::string&, const std::string&) override {}
  Status Record(const RecordStep& step) override;
  Status Moved(const Move& move, const MovePaths& paths) override;
  Status End(const RunEnd& end) override;
  Status Flush() override { return Status::OK(); }

 private:
  std::function<Status(const RunSummary&)> done_;
  RunSummary summary_;
  std::map<int, Recovered> recovered_at_start_;
};

// The run's first folder as the report names it: ORVAnn.DEL\nnnn.
std::string FolderText(const RunSummary& s);

// The words of a summary, as `purge --all` writes them after the time and
// the database ("purged: 12 records, 4 dropped, 8 kept; ...").
std::string SummaryText(const RunSummary& s);

// The moment as a person reads it in the log, in the local time zone with
// its offset: 2027-01-03T09:41:07+0100.
std::string LocalTimeText(int64_t seconds);

}  // namespace orva::purge

#endif  // ORVA_PURGE_RUN_SUMMARY_H_
