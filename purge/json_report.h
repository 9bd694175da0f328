// A report for scripts: the run's events as JSON lines (RFC 8259, one
// object a line, UTF-8), beside the console's report. Each object has an
// "event" and, but for the last, the "database" it is about:
//   recovery  an interrupted run found, and what became of it ("outcome":
//             "finished", "rolled-back" or "impossible"; "reason" for the
//             last), or in a dry run what the next start would do
//   begin     a run begins: "name", "directory", "run" ("purge" or
//             "undo"), "dry_run", "time" (UTC, as the run's record has it)
//   kept      a file at a name a run writes, kept in the run's folder
//             ("from", "to", "reason")
//   record    one record: "old" and "new" (its numbers before and after,
//             null where it has none: a dropped or a restored record) and
//             "place" (in the dropped records, or null)
//   move      one file: "kind" ("moved", "set-aside", "returned" out of a
//             folder, "leftover-returned"), "from", "to"
//   note      what the run says beside the console ("path", "text")
//   summary   the run's end: "outcome" ("done", "nothing-to-do",
//             "pending", "refused", "unsure", "failed"), the counts
//             ("records_before", "records_after", "dropped", "restored",
//             "moved", "set_aside", "returned", "leftovers_kept",
//             "leftovers_returned"), "folder" (the run's first folder, or
//             null), "recovered" (an interrupted run dealt with first:
//             "finished", "rolled-back" or null), "reason" and "line" (a
//             refusal's, or null)
//   exit      the last line: the program's "status"
// Names and paths are the DOS texts from the database's directory on,
// written as the run's record writes its fields (record_text.h); numbers
// are JSON numbers; other texts are converted from Shift-JIS.
#ifndef ORVA_PURGE_JSON_REPORT_H_
#define ORVA_PURGE_JSON_REPORT_H_

#include <memory>
#include <string>

#include "common/console_codec.h"
#include "common/env.h"
#include "purge/report.h"
#include "purge/run_summary.h"

namespace orva::purge {

class JsonReport final : public RunReport {
 public:
  // Writes into `out`.
  static Status Open(Env* env, std::unique_ptr<File> out, std::unique_ptr<JsonReport>* report);

  bool WantsPaths() const override { return true; }
  Status Recovery(const DatabaseFiles& files, Recovered result, const std::string& why,
                  RunMode mode) override;
  Status Begin(const DatabaseFiles& files, RunKind::Of what, RunMode mode) override;
  void Kept(const LeftoverMove& move, const std::string& why) override;
  void Noted(const std::string& path, const std::string& text) override;
  Status Record(const RecordStep& step) override;
  Status Moved(const Move& move, const MovePaths& paths) override;
  Status End(const RunEnd& end) override;
  Status Flush() override;

  // The last line, with the program's exit status; the file is closed.
  Status Exit(int status);

 private:
  JsonReport(Env* env, std::unique_ptr<File> out, std::unique_ptr<ConsoleCodec> codec);

  // A path of the database's directory as a field, from that directory on.
  std::string PathField(const std::string& path) const;
  std::string Text(const std::string& sjis) const;
  // Starts an object of `event` for the database at hand.
  std::string Object(const char* event, int db) const;
  Status Line(std::string object);
  Status Summary(const RunSummary& s);

  Env* env_;
  std::unique_ptr<File> out_;
  std::unique_ptr<ConsoleCodec> codec_;
  SummaryCounter counter_;
  std::unique_ptr<DatabaseFiles> files_;  // of the run at hand
  std::string pending_;                   // lines not written yet
  Status failed_;                         // the first write that failed
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_JSON_REPORT_H_
