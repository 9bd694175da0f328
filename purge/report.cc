#include "purge/report.h"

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
  ConsoleReport(Console* console, const DatabaseFiles& files)
      : console_(console), files_(files) {
    text_.reserve(kChunk + 256);
  }

  Status Record(uint16_t number, Fate fate) override {
    text_ += msg::kDataLine;
    text_ += RightAlign(number, 4);
    if (fate == Fate::kDropped) text_ += msg::kIsDeleted;
    if (fate == Fate::kBack) text_ += msg::kIsRestored;
    text_.push_back('\n');
    return MaybeWrite();
  }

  Status Moved(const Move& m, const MovePaths& paths) override {
    if (m.kind == Move::Kind::kBack) {
      // Out of the folder, from the database's directory on.
      text_ += paths.before.substr(files_.prefix.size());
      text_ += msg::kRenameArrow;
      text_ += ReportName(m.old_number, m.attachment);
      text_.push_back('\n');
      return MaybeWrite();
    }
    text_ += ReportName(m.old_number, m.attachment);
    text_ += msg::kRenameArrow;
    if (m.kind == Move::Kind::kSetAside) {
      // The place the file is moved to, from the database's directory on.
      text_ += paths.after_b.substr(files_.prefix.size());
    } else {
      text_ += ReportName(m.target, m.attachment);
    }
    text_.push_back('\n');
    return MaybeWrite();
  }

  Status Recovery(Recovered result, RunMode mode) override {
    text_ += RecoveryLine(files_, result, mode);
    return Flush();
  }

  Status Flush() override {
    Status s = console_->Write(text_);
    text_.clear();
    return s;
  }

 private:
  // The lines go out a few kilobytes at a time.
  static constexpr size_t kChunk = 16 * 1024;
  Status MaybeWrite() { return text_.size() >= kChunk ? Flush() : Status::OK(); }

  Console* console_;
  const DatabaseFiles& files_;
  std::string text_;
};

}  // namespace

std::unique_ptr<RunReport> NewConsoleReport(Console* console, const DatabaseFiles& files) {
  return std::make_unique<ConsoleReport>(console, files);
}

std::string RecoveryLine(const DatabaseFiles& files, Recovered result, RunMode mode) {
  const bool preview = mode == RunMode::kPreview;
  switch (result) {
    case Recovered::kNothing:
      return "";
    case Recovered::kForward:
      return files.bbs +
             (preview ? msg::kWillRecoverForward : msg::kRecoveredForward) + "\n";
    case Recovered::kBack:
      return files.bbs + (preview ? msg::kWillRecoverBack : msg::kRecoveredBack) +
             "\n";
    case Recovered::kImpossible:
      return files.jnl + msg::kCannotRecover + "\n";
  }
  return "";
}

Status WriteReport(RunReport* report, const DatabaseFiles& files, const MoveSource& moves,
                   uint32_t move_count, const std::vector<bool>& deleted) {
  uint32_t next = 0;
  for (size_t i = 0; i < deleted.size(); ++i) {
    const auto number = static_cast<uint16_t>(i + 1);
    ORVA_RETURN_IF_ERROR(report->Record(number, deleted[i] ? RunReport::Fate::kDropped : RunReport::Fate::kKept));
    for (; next < move_count; ++next) {
      Move m;
      ORVA_RETURN_IF_ERROR(moves(next, &m));
      // The work files' moves come last and are not reported.
      if (m.old_number != number || m.of_work_file()) break;
      ORVA_RETURN_IF_ERROR(report->Moved(m, PathsOf(files, m)));
    }
  }
  return report->Flush();
}

Status WritePreview(RunReport* report, const DatabaseFiles& files,
                    const std::vector<bool>& deleted, Planner* planner) {
  std::vector<Move> moves;
  for (size_t i = 0; i < deleted.size(); ++i) {
    ORVA_RETURN_IF_ERROR(
        planner->MovesOf(static_cast<uint16_t>(i + 1), [&](const Move& m) {
          moves.push_back(m);
          return Status::OK();
        }));
  }
  const MoveSource planned = [&](uint32_t i, Move* m) {
    *m = moves[i];
    return Status::OK();
  };
  return WriteReport(report, files, planned, static_cast<uint32_t>(moves.size()), deleted);
}

Status ReportCutShortFile(RunReport* report, std::unique_ptr<File> data_file) {
  RecordReader data(std::move(data_file), DataRecord::kSize, kBufferRecords);
  ORVA_RETURN_IF_ERROR(data.Init());
  uint8_t rec[DataRecord::kSize];
  for (uint16_t old_number = 1;; ++old_number) {
    // Every whole record's line is out before the piece's read fails.
    Status s = data.Read(rec);
    if (!s.ok()) {
      ORVA_RETURN_IF_ERROR(report->Flush());
      return s;
    }
    ORVA_RETURN_IF_ERROR(report->Record(old_number, IsDeleted(rec) ? RunReport::Fate::kDropped
                                                               : RunReport::Fate::kKept));
    ORVA_RETURN_IF_ERROR(report->Flush());
  }
}

}  // namespace orva::purge
