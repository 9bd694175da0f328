/*
 * Counts the events of a database's run and words the result as one line of text. SummaryCounter
 * gathers what comes between Begin and End in summary_, which End hands to the callback and then
 * resets. SummaryText picks the words by outcome, leaves the counts to DoneText, and adds the
 * marks for a dry run and for a recovery.
 */
#include "purge/run_summary.h"

#include <time.h>

#include "common/text.h"

namespace orva::purge {

// summary_.db tells whose run is open. A recovery of that database goes straight into its summary;
// one of another database waits in the map for its Begin.
Status SummaryCounter::Recovery(const DatabaseFiles& files, Recovered result,
                                const std::string&, RunMode) {
  if (result == Recovered::kNothing) return Status::OK();
  if (summary_.db == files.db) {
    summary_.recovered = result;
  } else {
    recovered_at_start_[files.db] = result;
  }
  return Status::OK();
}

// The reset comes first, as it would wipe the recovery that is copied from the map below. The
// map's entry stays until End.
Status SummaryCounter::Begin(const DatabaseFiles& files, RunKind::Of what, RunMode mode) {
  summary_ = RunSummary();
  summary_.db = files.db;
  summary_.short_name = files.short_name;
  summary_.folder_name = files.folder_name;
  summary_.what = what;
  summary_.mode = mode;
  const auto earlier = recovered_at_start_.find(files.db);
  if (earlier != recovered_at_start_.end()) summary_.recovered = earlier->second;
  return Status::OK();
}

void SummaryCounter::Kept(const LeftoverMove&, const std::string&) {
  ++summary_.leftovers_kept;
}

Status SummaryCounter::Record(const RecordStep& step) {
  // A restored record was not in the data file before, and a dropped one is not there after.
  // Twelve steps with 4 dropped count 12 before and 8 after; 8 plain steps and 4 restored count 8
  // before and 12 after.
  if (!step.restored()) ++summary_.records_before;
  if (!step.dropped()) ++summary_.records_after;
  if (step.dropped()) ++summary_.dropped;
  if (step.restored()) ++summary_.restored;
  return Status::OK();
}

Status SummaryCounter::Moved(const Move& m, const MovePaths&) {
  // Counted apart from the kind, so one move can add both here and to a counter below.
  if (m.renumbers()) ++summary_.moved;
  switch (m.kind) {
    case Move::Kind::kSetAside:
      ++summary_.set_aside;
      break;
    case Move::Kind::kReturned:
      ++summary_.returned;
      break;
    case Move::Kind::kLeftoverReturned:
      ++summary_.leftovers_returned;
      break;
    case Move::Kind::kRecord:
    case Move::Kind::kRunsAside:
      // Just the first target is taken, 0 meaning none yet; later folders of the same run do not
      // replace it.
      if (summary_.folder == 0) summary_.folder = m.target;
      break;
    default:
      break;
  }
  return Status::OK();
}

Status SummaryCounter::End(const RunEnd& end) {
  summary_.outcome = end.of;
  switch (end.of) {
    case RunEnd::Of::kRefused:
    case RunEnd::Of::kFailed: {
      summary_.reason = end.status.reason();
      summary_.line = end.status.ConsoleText();
      while (!summary_.line.empty() && summary_.line.back() == '\n') summary_.line.pop_back();
      // Without a reason of its own, the status is explained by its console line, since
      // SummaryText builds its sentence around the reason.
      if (summary_.reason.empty()) summary_.reason = summary_.line;
      break;
    }
    case RunEnd::Of::kUnsure:
    case RunEnd::Of::kNothingToDo:
      summary_.reason = end.why;
      break;
    case RunEnd::Of::kDone:
    case RunEnd::Of::kPending:
      break;
  }
  // The recovery is told with one run only; left in the map, it would be told again at the
  // database's next Begin.
  recovered_at_start_.erase(summary_.db);
  Status s = done_(summary_);
  // Reset after the callback has read it, so that no later recovery is added to a run already
  // handed over.
  summary_ = RunSummary();
  return s;
}

namespace {

std::string Count(uint32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the run did or would do, for a run that was done.
std::string DoneText(const RunSummary& s) {
  const bool preview = s.mode == RunMode::kPreview;
  std::string out;
  if (s.what == RunKind::Of::kUndo) {
    out = std::string(preview ? "would be taken back" : "taken back") + ": the purge of " +
          FolderText(s) + ", " + Count(s.records_before, "record", "records") + " to " +
          std::to_string(s.records_after) + ", " + std::to_string(s.restored) + " restored; " +
          Count(s.moved, "file", "files") + " moved, " + std::to_string(s.returned) +
          " brought back from a folder";
    if (s.leftovers_returned > 0) {
      out += ", " + Count(s.leftovers_returned, "file", "files") + " of yours brought back";
    }
    return out;
  }
  // A run that dropped nothing but kept leftovers aside is still worded as a purge, so that those
  // files are mentioned.
  if (s.dropped == 0 && s.leftovers_kept == 0) {
    return std::string(preview ? "nothing would be dropped" : "nothing to drop") + " (" +
           Count(s.records_before, "record", "records") + ")";
  }
  // For example "purged: 12 records, 4 dropped, 8 kept; 3 files moved, 0 set aside; its folder
  // ORVA01.DEL\0007".
  out = std::string(preview ? "would be purged" : "purged") + ": " +
        Count(s.records_before, "record", "records") + ", " + std::to_string(s.dropped) +
        " dropped, " + std::to_string(s.records_after) + " kept; " +
        Count(s.moved, "file", "files") + " moved, " + std::to_string(s.set_aside) +
        " set aside";
  if (s.leftovers_kept > 0) {
    out += ", " + Count(s.leftovers_kept, "file", "files") + " of yours kept";
  }
  if (s.folder != 0) out += "; its folder " + FolderText(s);
  return out;
}

}  // namespace

std::string FolderText(const RunSummary& s) {
  return s.folder_name + "\\" + ZeroPad(s.folder, 4);
}

std::string SummaryText(const RunSummary& s) {
  const bool undo = s.what == RunKind::Of::kUndo;
  const bool preview = s.mode == RunMode::kPreview;
  std::string out;
  switch (s.outcome) {
    case RunEnd::Of::kDone:
      out = DoneText(s);
      break;
    case RunEnd::Of::kNothingToDo:
      out =
          "nothing to do: " + (s.reason.empty() ? std::string("there is no data file") : s.reason);
      break;
    case RunEnd::Of::kPending:
      out = "dry run: not shown: an interrupted run, or root's earlier files, are dealt with "
            "first by a real run";
      break;
    case RunEnd::Of::kRefused:
      out = std::string(undo ? "not taken back" : "not purged") + ": " + s.reason;
      break;
    case RunEnd::Of::kUnsure:
      // The counts are given as for a finished run, with the doubt after them.
      out = DoneText(s) + "; but " + s.reason;
      break;
    case RunEnd::Of::kFailed:
      out = "ended part-way by " + s.reason +
            "; the next start finishes or undoes it";
      break;
  }
  // The pending text already opens with "dry run", so it must not get the mark twice.
  if (preview && s.outcome != RunEnd::Of::kPending && out.rfind("dry run", 0) != 0) {
    out = "dry run: " + out;
  }
  switch (s.recovered) {
    case Recovered::kForward:
      out += " (an interrupted run was finished first)";
      break;
    case Recovered::kRolledBack:
      out += " (an interrupted run was undone first)";
      break;
    case Recovered::kNothing:
    case Recovered::kImpossible:
      break;
  }
  return out;
}

std::string LocalTimeText(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local;
  char text[32];
  // The usual text takes 24 characters and its NUL, well within the 32 bytes. A moment that cannot
  // be converted is given as plain seconds.
  if (localtime_r(&t, &local) == nullptr ||
      strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) {
    return std::to_string(seconds);
  }
  return text;
}

}  // namespace orva::purge
