/*
 * Writes and reads the small text file holding a database's highest folder number and the purge an
 * undo takes back. ReadRunsFile looks at what is at the path, reads it within a bound and passes
 * the text to ParseRunsFile. A missing or damaged file is told through the state, not as a failed
 * Status.
 */
#include "purge/runs_file.h"

#include <memory>

#include "purge/data_record.h"
#include "purge/record_text.h"

namespace orva::purge {

namespace {

constexpr std::string_view kHeader = "# purge runs 1";
// Far more than the three lines can take; a bigger file is not read.
constexpr uint64_t kMostBytes = 256;

}  // namespace

std::string FormatRunsFile(const RunsFile& runs) {
  std::string out = std::string(kHeader) + "\n";
  AppendLine({"highest", std::to_string(runs.highest)}, &out);
  AppendLine({"latest", std::to_string(runs.latest)}, &out);
  return out;
}

bool ParseRunsFile(std::string_view text, RunsFile* runs, std::string* fault) {
  *runs = RunsFile();
  fault->clear();
  if (text.empty() || text.back() != '\n') {
    *fault = "it does not end with a line feed";
    return false;
  }
  LineReader lines(text, 3);
  const std::vector<std::string_view> head = lines.Next();
  if (head.size() != 1 || head[0] != kHeader) {
    *fault = "its first line is not \"" + std::string(kHeader) + "\"";
    return false;
  }
  uint64_t numbers[2] = {0, 0};
  const char* const words[2] = {"highest", "latest"};
  for (int i = 0; i < 2; ++i) {
    const std::vector<std::string_view> line = lines.Next();
    // The words must come in this order, and the bound on each number lets it fit the 16-bit
    // fields below.
    if (line.size() != 2 || line[0] != words[i] ||
        !ReadNumber(line[1], kMaxDataRecords, &numbers[i])) {
      *fault = "line " + std::to_string(lines.number()) + " is not \"" + words[i] +
               "\" and a folder number";
      return false;
    }
  }
  if (!lines.AtEnd()) {
    *fault = "it has more than three lines";
    return false;
  }
  // Highest 5 with latest 6 is refused; latest 0, for no purge to undo, passes with any highest.
  if (numbers[1] > numbers[0]) {
    *fault = "its latest purge is above the highest folder number";
    return false;
  }
  // Set only once all checks have passed, so refused text leaves both numbers at 0.
  runs->highest = static_cast<uint16_t>(numbers[0]);
  runs->latest = static_cast<uint16_t>(numbers[1]);
  return true;
}

Status ReadRunsFile(Env* env, const std::string& path, RunsFileState* state,
                    RunsFile* runs, std::string* fault) {
  *state = RunsFileState::kAbsent;
  *runs = RunsFile();
  fault->clear();
  FileFacts facts;
  Status s = env->Identify(path, &facts);
  if (s.IsNotFound()) return Status::OK();
  ORVA_RETURN_IF_ERROR(s);
  *state = RunsFileState::kDamaged;
  // The state is already kDamaged here and turns to kSound only at the end, so the returns in
  // between need not set it.
  if (facts.type != EntryType::kRegular) {
    *fault = facts.type == EntryType::kLink ? "it is a link" : "it is not a file";
    return Status::OK();
  }
  std::string text;
  s = ReadBoundedFile(env, path, kMostBytes, "runs file", &text, fault);
  // A file that cannot be opened counts as damaged; other read errors go to the caller.
  if (s.IsUnopenable()) {
    *fault = "it cannot be read: " + s.reason();
    return Status::OK();
  }
  ORVA_RETURN_IF_ERROR(s);
  if (fault->empty() && ParseRunsFile(text, runs, fault)) *state = RunsFileState::kSound;
  return Status::OK();
}

}  // namespace orva::purge
