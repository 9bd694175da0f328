/*
 * Turns a run's events into console lines and notes, and can pass the same events to several
 * reports. ConsoleReport gathers lines in a buffer while notes go straight to the console, so it
 * flushes wherever a note must come after the lines. Begin has to come before the plan's moves,
 * because they are worded with the files, direction and mode it stores. EndRun and FailedRun turn
 * a run's Status into the closing End event, and ReportCutShortFile feeds a report from the data
 * file itself, without a plan.
 */
#include "purge/report.h"

#include "common/program_end.h"
#include "common/record_file.h"
#include "common/text.h"
#include "purge/attachments.h"
#include "purge/data_record.h"
#include "purge/messages.h"

namespace orva::purge {

namespace {

constexpr size_t kBufferRecords = 256;

class ConsoleReport final : public RunReport {
 public:
  explicit ConsoleReport(Env* env) : env_(env), console_(env->console()) {
    // MaybeWrite looks at the size after a line is added, so the text can pass kChunk by part of a
    // line; the extra 256 bytes leave room for that.
    text_.reserve(kChunk + 256);
  }

  Status Recovery(const DatabaseFiles& files, Recovered result, const std::string& why,
                  RunMode mode) override {
    if (result == Recovered::kImpossible && !why.empty()) {
      console_->Note(env_->LinuxSide(files.jnl, why));
    }
    // For kNothing the line is empty, and with nothing else waiting Flush then writes nothing.
    text_ += RecoveryLine(files, result, mode);
    return Flush();
  }

  Status Begin(const DatabaseFiles& files, RunKind::Of what, RunMode mode) override {
    // Kept: the run's ending is told once the run's own names are gone.
    files_ = std::make_unique<DatabaseFiles>(files);
    // Decides which of a record's two numbers its line shows.
    undo_ = what == RunKind::Of::kUndo;
    mode_ = mode;
    return Status::OK();
  }

  void Kept(const LeftoverMove& m, const std::string& why) override {
    console_->Note(env_->LinuxSide(
        m.from, mode_ == RunMode::kPreview
                    ? "dry run: " + why + ", so it would be kept: moved to " + m.to
                    : why + ", so it is kept: moved to " + m.to));
  }

  void Noted(const std::string& path, const std::string& text) override {
    console_->Note(path.empty() ? text : env_->LinuxSide(path, text));
  }

  Status Record(const RecordStep& step) override {
    text_ += msg::kDataLine;
    // A purge's line carries the number the record had, an undo's the number it gets.
    text_ += RightAlign(undo_ ? step.new_number : step.old_number, 4);
    if (step.dropped()) text_ += msg::kIsDeleted;
    if (step.restored()) text_ += msg::kIsRestored;
    text_.push_back('\n');
    return MaybeWrite();
  }

  Status Moved(const Move& m, const MovePaths& paths) override {
    // The work files' moves are not told.
    if (m.of_work_file()) return Status::OK();
    // The folder paths below must begin with the prefix, as cutting by its length takes this for
    // granted: with a prefix of "/db/" (4 characters), "/db/x/y" is told as "x/y".
    const size_t from_dir = files_->prefix.size();
    if (m.kind == Move::Kind::kLeftoverReturned) {
      // Beside the lines, once they are out.
      ORVA_RETURN_IF_ERROR(Flush());
      const std::string from = paths.before.substr(from_dir);
      console_->Note(env_->LinuxSide(
          paths.after_b, mode_ == RunMode::kPreview ? "dry run: would be moved back from " + from
                                                    : "moved back from " + from));
      return Status::OK();
    }
    // A returned file reads from folder path to name, the reverse of a set-aside one; the
    // remaining kinds read from name to name.
    if (m.kind == Move::Kind::kReturned) {
      // Out of the folder, from the database's directory on.
      text_ += paths.before.substr(from_dir);
      text_ += msg::kRenameArrow;
      text_ += ReportName(m.old_number, m.attachment);
      text_.push_back('\n');
      return MaybeWrite();
    }
    text_ += ReportName(m.old_number, m.attachment);
    text_ += msg::kRenameArrow;
    if (m.kind == Move::Kind::kSetAside) {
      // The place the file is moved to, from the database's directory on.
      text_ += paths.after_b.substr(from_dir);
    } else {
      text_ += ReportName(m.target, m.attachment);
    }
    text_.push_back('\n');
    return MaybeWrite();
  }

  Status End(const RunEnd& end) override {
    // Lines still waiting belong before the ending. If they cannot be written, that failure is
    // returned and the ending is not told.
    ORVA_RETURN_IF_ERROR(Flush());
    switch (end.of) {
      case RunEnd::Of::kRefused:
        NoteLinuxSide(env_, end.status);
        return console_->Write(end.status.ConsoleText());
      case RunEnd::Of::kUnsure:
        // Needs an earlier Begin, since the path comes from the stored files.
        console_->Note(env_->LinuxSide(files_->bbs, end.why));
        return Status::OK();
      case RunEnd::Of::kFailed:
        // As the program's end tells a run-time error.
        NoteLinuxSide(env_, end.status);
        return console_->Write(end.status.ConsoleText());
      case RunEnd::Of::kDone:
      case RunEnd::Of::kNothingToDo:
      case RunEnd::Of::kPending:
        return Status::OK();
    }
    return Status::OK();
  }

  Status Flush() override {
    if (text_.empty()) return Status::OK();
    Status s = console_->Write(text_);
    // Cleared even when the write failed, so a later Flush, such as EndRun's on the way out, does
    // not send the same lines again.
    text_.clear();
    return s;
  }

 private:
  // The lines go out a few kilobytes at a time.
  static constexpr size_t kChunk = 16 * 1024;
  Status MaybeWrite() { return text_.size() >= kChunk ? Flush() : Status::OK(); }

  Env* env_;
  Console* console_;
  // Null until Begin; Moved and the kUnsure ending use it without a check.
  std::unique_ptr<DatabaseFiles> files_;
  bool undo_ = false;
  RunMode mode_ = RunMode::kChange;
  std::string text_;
};

}  // namespace

// A refusal in `s` takes precedence over `end`, which is told only when `s` is OK.
Status EndRun(RunReport* report, const Status& s, const RunEnd& end) {
  if (s.IsRefused()) {
    RunEnd refused;
    refused.of = RunEnd::Of::kRefused;
    refused.status = s;
    ORVA_RETURN_IF_ERROR(report->End(refused));
    // The text is left empty because the report has already told it; returning `s` would hand the
    // caller the same line to write again.
    return Status::Refused("");
  }
  if (!s.ok()) {
    // What was told goes out before the line of what ends the program.
    report->Flush().IgnoreError();
    // The run's own failure is returned even if the flush fails too.
    return s;
  }
  ORVA_RETURN_IF_ERROR(report->End(end));
  return end.of == RunEnd::Of::kUnsure ? Status::Refused("") : Status::OK();
}

Status FailedRun(RunReport* report, const Status& failure) {
  RunEnd failed;
  failed.of = RunEnd::Of::kFailed;
  failed.status = failure;
  // The result says whether the ending could be told, not that the run failed: OK here means the
  // caller can go on.
  return report->End(failed);
}

namespace {

class TeeReport final : public RunReport {
 public:
  explicit TeeReport(std::vector<RunReport*> reports) : reports_(std::move(reports)) {}

  bool WantsPaths() const override {
    for (RunReport* r : reports_) {
      // One report that wants paths is enough; the others are then handed them as well.
      if (r->WantsPaths()) return true;
    }
    return false;
  }
  Status Record(const RecordStep& step) override {
    return Each([&](RunReport* r) { return r->Record(step); });
  }
  Status Moved(const Move& move, const MovePaths& paths) override {
    return Each([&](RunReport* r) { return r->Moved(move, paths); });
  }
  Status Recovery(const DatabaseFiles& files, Recovered result, const std::string& why,
                  RunMode mode) override {
    return Each([&](RunReport* r) { return r->Recovery(files, result, why, mode); });
  }
  Status Begin(const DatabaseFiles& files, RunKind::Of what, RunMode mode) override {
    return Each([&](RunReport* r) { return r->Begin(files, what, mode); });
  }
  void Kept(const LeftoverMove& move, const std::string& why) override {
    for (RunReport* r : reports_) r->Kept(move, why);
  }
  void Noted(const std::string& path, const std::string& text) override {
    for (RunReport* r : reports_) r->Noted(path, text);
  }
  Status End(const RunEnd& end) override {
    return Each([&](RunReport* r) { return r->End(end); });
  }
  Status Flush() override {
    return Each([](RunReport* r) { return r->Flush(); });
  }

 private:
  // Every report hears of it, the first failure told.
  template <typename F>
  Status Each(const F& f) {
    // Stays OK when there are no reports. If the first of two fails, the second is still called,
    // and the first's failure is returned.
    Status first;
    for (RunReport* r : reports_) {
      Status s = f(r);
      if (first.ok() && !s.ok()) first = s;
    }
    return first;
  }

  // Must outlive this object, which neither copies nor deletes them.
  std::vector<RunReport*> reports_;
};

}  // namespace

std::unique_ptr<RunReport> NewTeeReport(std::vector<RunReport*> reports) {
  return std::make_unique<TeeReport>(std::move(reports));
}

std::unique_ptr<RunReport> NewConsoleReport(Env* env) {
  return std::make_unique<ConsoleReport>(env);
}

std::string RecoveryLine(const DatabaseFiles& files, Recovered result, RunMode mode) {
  const bool preview = mode == RunMode::kPreview;
  switch (result) {
    case Recovered::kNothing:
      // No newline either, so a caller can append or write the result without testing for this
      // case.
      return "";
    case Recovered::kForward:
      return files.bbs +
             (preview ? msg::kWillRecoverForward : msg::kRecoveredForward) + "\n";
    case Recovered::kRolledBack:
      return files.bbs + (preview ? msg::kWillRecoverBack : msg::kRecoveredBack) +
             "\n";
    case Recovered::kImpossible:
      // Names the journal, not the data file, and reads the same in a preview, as nothing is
      // changed in either mode.
      return files.jnl + msg::kCannotRecover + "\n";
  }
  return "";
}

// Has no OK return: the loop ends only when a read or the report fails, so the caller receives
// that failure as the run's result.
Status ReportCutShortFile(RunReport* report, std::unique_ptr<File> data_file) {
  RecordReader data(std::move(data_file), DataRecord::kSize, kBufferRecords);
  ORVA_RETURN_IF_ERROR(data.Init());
  uint8_t rec[DataRecord::kSize];
  RecordStep step;
  for (uint16_t old_number = 1;; ++old_number) {
    // Every whole record's line is out before the piece's read fails.
    Status s = data.Read(rec);
    if (!s.ok()) {
      ORVA_RETURN_IF_ERROR(report->Flush());
      return s;
    }
    step.old_number = old_number;
    // Numbers do not close up here, since nothing is renumbered: with record 3 deleted, the steps
    // are 3 to 0, then 4 to 4.
    step.new_number = IsDeleted(rec) ? 0 : old_number;
    ORVA_RETURN_IF_ERROR(report->Record(step));
    ORVA_RETURN_IF_ERROR(report->Flush());
  }
}

}  // namespace orva::purge
