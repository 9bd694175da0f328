#include "purge/report.h"

#include "common/record_file.h"
#include "common/text.h"
#include "purge/attachments.h"
#include "purge/data_record.h"
#include "purge/messages.h"
#include "purge/moves.h"

namespace orva::purge {

namespace {

constexpr size_t kBufferRecords = 256;

// The report's lines are appended to the text that goes out, a run's worth
// of them without a string of their own.
void AppendDataLine(uint16_t old_number, bool deleted, std::string* text) {
  *text += msg::kDataLine;
  *text += RightAlign(old_number, 4);
  if (deleted) *text += msg::kIsDeleted;
  text->push_back('\n');
}

void AppendMoveLine(const DatabaseFiles& files, const Move& m, std::string* text) {
  *text += ReportName(m.old_number, m.attachment);
  *text += msg::kRenameArrow;
  if (m.kind == Move::Kind::kSetAside) {
    // The place the file is moved to, from the database's directory on.
    *text += PathsOf(files, m).after_b.substr(files.dir.size());
  } else {
    *text += ReportName(m.target, m.attachment);
  }
  text->push_back('\n');
}

}  // namespace

// The report of a complete run, in record order: each record's line, then
// the lines of its attachments' moves.
Status WriteReport(Env* env, const DatabaseFiles& files, const MoveSource& moves,
                   uint32_t move_count, const std::vector<bool>& deleted) {
  Console* con = env->console();
  // The lines go out a few kilobytes at a time.
  constexpr size_t kChunk = 16 * 1024;
  std::string text;
  text.reserve(kChunk + 256);
  uint32_t next = 0;
  for (size_t i = 0; i < deleted.size(); ++i) {
    const auto number = static_cast<uint16_t>(i + 1);
    AppendDataLine(number, deleted[i], &text);
    for (; next < move_count; ++next) {
      Move m;
      ORVA_RETURN_IF_ERROR(moves(next, &m));
      // The dropped records' move comes last and is not reported.
      if (m.old_number != number || m.of_work_file()) break;
      AppendMoveLine(files, m, &text);
    }
    if (text.size() >= kChunk) {
      ORVA_RETURN_IF_ERROR(con->Write(text));
      text.clear();
    }
  }
  return con->Write(text);
}

Status WritePreview(Env* env, const DatabaseFiles& files,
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
  return WriteReport(env, files, planned, static_cast<uint32_t>(moves.size()),
                     deleted);
}

Status ReportCutShortFile(Env* env, std::unique_ptr<File> data_file) {
  RecordReader data(std::move(data_file), DataRecord::kSize, kBufferRecords);
  ORVA_RETURN_IF_ERROR(data.Init());
  uint8_t rec[DataRecord::kSize];
  for (uint16_t old_number = 1;; ++old_number) {
    ORVA_RETURN_IF_ERROR(data.Read(rec));
    std::string line;
    AppendDataLine(old_number, IsDeleted(rec), &line);
    ORVA_RETURN_IF_ERROR(env->console()->Write(line));
  }
}

}  // namespace orva::purge
