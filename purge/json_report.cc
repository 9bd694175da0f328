/*
 * Turns a run's events into JSON objects, gathers them in pending_ and writes them to out_ in
 * batches. Run events other than notes go to counter_ first, which is given Summary as its
 * callback for the closing totals. Begin must come before Record and Moved, which read files_
 * unchecked; Summary drops files_ again. A write failure stays in failed_, and Flush returns it
 * from then on without writing more.
 */
#include "purge/json_report.h"

#include "common/json_text.h"
#include "purge/record_text.h"

namespace orva::purge {

namespace {

std::string Number(uint32_t n) { return std::to_string(n); }
// Zero stands for "no number": a record with old_number 7 and new_number 0 is written as "old": 7,
// "new": null.
std::string NumberOrNull(uint32_t n) { return n == 0 ? "null" : std::to_string(n); }
std::string Bool(bool b) { return b ? "true" : "false"; }

// Both callers deal with kNothing themselves (Recovery writes no line, Summary writes null), so
// "none" does not reach the report.
const char* RecoveredWord(Recovered r) {
  switch (r) {
    case Recovered::kForward: return "finished";
    case Recovered::kRolledBack: return "rolled-back";
    case Recovered::kImpossible: return "impossible";
    case Recovered::kNothing: return "none";
  }
  return "none";
}

const char* OutcomeWord(RunEnd::Of of) {
  switch (of) {
    case RunEnd::Of::kDone: return "done";
    case RunEnd::Of::kNothingToDo: return "nothing-to-do";
    case RunEnd::Of::kPending: return "pending";
    case RunEnd::Of::kRefused: return "refused";
    case RunEnd::Of::kUnsure: return "unsure";
    case RunEnd::Of::kFailed: return "failed";
  }
  return "done";
}

// A kind without a word of its own falls to "moved", so a new kind that scripts must tell apart
// needs its case here.
const char* MoveWord(Move::Kind kind) {
  switch (kind) {
    case Move::Kind::kSetAside: return "set-aside";
    case Move::Kind::kReturned: return "returned";
    case Move::Kind::kLeftoverReturned: return "leftover-returned";
    default: return "moved";
  }
}

// Appends `"key": value` to an object being written.
void Field(std::string* object, const char* key, const std::string& value) {
  *object += ", \"";
  *object += key;
  *object += "\": ";
  *object += value;
}

}  // namespace

Status JsonReport::Open(Env* env, std::unique_ptr<File> out,
                        std::unique_ptr<JsonReport>* report) {
  std::unique_ptr<ConsoleCodec> codec;
  // The codec is opened before the report is made, so a failure leaves *report as it was.
  ORVA_RETURN_IF_ERROR(ConsoleCodec::Open(&codec));
  report->reset(new JsonReport(env, std::move(out), std::move(codec)));
  return Status::OK();
}

// The counter's callback holds this, so the object must stay at its address for as long as
// counter_ may call it.
JsonReport::JsonReport(Env* env, std::unique_ptr<File> out,
                       std::unique_ptr<ConsoleCodec> codec)
    : env_(env),
      out_(std::move(out)),
      codec_(std::move(codec)),
      counter_([this](const RunSummary& s) { return Summary(s); }) {}

// With the prefix "/db/", "/db/ORVA01.DEL/X" becomes "ORVA01.DEL/X". A path that does not begin
// with the prefix, or one told while no run is at hand, is written whole.
std::string JsonReport::PathField(const std::string& path) const {
  std::string_view p = path;
  if (files_ && p.substr(0, files_->prefix.size()) == files_->prefix) {
    p.remove_prefix(files_->prefix.size());
  }
  return JsonString(SjisField(codec_.get(), p));
}

std::string JsonReport::Text(const std::string& sjis) const {
  return JsonString(codec_->SjisToUtf8(sjis));
}

// The object is left open for Field, whose leading comma relies on "event" being there already;
// Line adds the closing brace. A db of 0 leaves "database" out: Object("exit", 0) with a status of
// 2 ends as {"event": "exit", "status": 2}.
std::string JsonReport::Object(const char* event, int db) const {
  std::string o = "{\"event\": \"";
  o += event;
  o += "\"";
  if (db > 0) Field(&o, "database", std::to_string(db));
  return o;
}

// OK may mean only that the line is waiting: nothing is written until 16 KiB have gathered or
// Flush is called.
Status JsonReport::Line(std::string object) {
  pending_ += object;
  pending_ += "}\n";
  return pending_.size() >= 16 * 1024 ? Flush() : Status::OK();
}

Status JsonReport::Recovery(const DatabaseFiles& files, Recovered result,
                            const std::string& why, RunMode mode) {
  ORVA_RETURN_IF_ERROR(counter_.Recovery(files, result, why, mode));
  if (result == Recovered::kNothing) return Status::OK();
  std::string o = Object("recovery", files.db);
  Field(&o, "outcome", JsonString(RecoveredWord(result)));
  Field(&o, "dry_run", Bool(mode == RunMode::kPreview));
  Field(&o, "reason", why.empty() ? "null" : Text(why));
  return Line(std::move(o));
}

Status JsonReport::Begin(const DatabaseFiles& files, RunKind::Of what, RunMode mode) {
  ORVA_RETURN_IF_ERROR(counter_.Begin(files, what, mode));
  // A copy of its own, since later events need the prefix and the number after the caller's
  // reference may be gone.
  files_ = std::make_unique<DatabaseFiles>(files);
  std::string o = Object("begin", files.db);
  Field(&o, "name", JsonString(SjisField(codec_.get(), files.short_name)));
  Field(&o, "directory", JsonString(SjisField(codec_.get(), files.prefix)));
  Field(&o, "run", JsonString(what == RunKind::Of::kUndo ? "undo" : "purge"));
  Field(&o, "dry_run", Bool(mode == RunMode::kPreview));
  Field(&o, "time", JsonString(UtcText(env_->NowSeconds())));
  return Line(std::move(o));
}

void JsonReport::Kept(const LeftoverMove& move, const std::string& why) {
  counter_.Kept(move, why);
  std::string o = Object("kept", files_ ? files_->db : 0);
  Field(&o, "from", PathField(move.from));
  Field(&o, "to", PathField(move.to));
  Field(&o, "reason", Text(why));
  Status s = Line(std::move(o));
  // There is no status to return here, so the first failure is kept for the next Flush to report.
  if (failed_.ok()) failed_ = s;
}

// Notes may come outside a run: without files_ the object has no "database".
void JsonReport::Noted(const std::string& path, const std::string& text) {
  std::string o = Object("note", files_ ? files_->db : 0);
  Field(&o, "path", path.empty() ? "null" : PathField(path));
  Field(&o, "text", Text(text));
  Status s = Line(std::move(o));
  if (failed_.ok()) failed_ = s;
}

Status JsonReport::Record(const RecordStep& step) {
  ORVA_RETURN_IF_ERROR(counter_.Record(step));
  std::string o = Object("record", files_->db);
  Field(&o, "old", NumberOrNull(step.old_number));
  Field(&o, "new", NumberOrNull(step.new_number));
  Field(&o, "place", NumberOrNull(step.place));
  return Line(std::move(o));
}

Status JsonReport::Moved(const Move& move, const MovePaths& paths) {
  // The counter hears of work file moves too, before they are left out of the lines below.
  ORVA_RETURN_IF_ERROR(counter_.Moved(move, paths));
  // The run's own files are told by the summary's folder.
  if (move.of_work_file()) return Status::OK();
  std::string o = Object("move", files_->db);
  Field(&o, "kind", JsonString(MoveWord(move.kind)));
  Field(&o, "from", PathField(paths.before));
  // The name after both phases; the one a file bears between them is not told.
  Field(&o, "to", PathField(paths.after_b));
  return Line(std::move(o));
}

Status JsonReport::End(const RunEnd& end) { return counter_.End(end); }

Status JsonReport::Summary(const RunSummary& s) {
  std::string o = Object("summary", s.db);
  Field(&o, "name", JsonString(SjisField(codec_.get(), s.short_name)));
  Field(&o, "run", JsonString(s.what == RunKind::Of::kUndo ? "undo" : "purge"));
  Field(&o, "dry_run", Bool(s.mode == RunMode::kPreview));
  Field(&o, "outcome", JsonString(OutcomeWord(s.outcome)));
  Field(&o, "records_before", Number(s.records_before));
  Field(&o, "records_after", Number(s.records_after));
  Field(&o, "dropped", Number(s.dropped));
  Field(&o, "restored", Number(s.restored));
  Field(&o, "moved", Number(s.moved));
  Field(&o, "set_aside", Number(s.set_aside));
  Field(&o, "returned", Number(s.returned));
  Field(&o, "leftovers_kept", Number(s.leftovers_kept));
  Field(&o, "leftovers_returned", Number(s.leftovers_returned));
  Field(&o, "folder",
        s.folder == 0 ? "null" : JsonString(SjisField(codec_.get(), FolderText(s))));
  Field(&o, "recovered",
        s.recovered == Recovered::kNothing ? "null" : JsonString(RecoveredWord(s.recovered)));
  Field(&o, "reason", s.reason.empty() ? "null" : Text(s.reason));
  Field(&o, "line", s.line.empty() ? "null" : Text(s.line));
  ORVA_RETURN_IF_ERROR(Line(std::move(o)));
  // From here until the next Begin, notes carry no database and their paths are written whole.
  files_.reset();
  return Flush();
}

Status JsonReport::Flush() {
  ORVA_RETURN_IF_ERROR(failed_);
  if (pending_.empty()) return Status::OK();
  Status s = out_->Write(reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size());
  // Cleared even when the write failed, so that a batch which may be partly in the file is not
  // written twice.
  pending_.clear();
  if (!s.ok() && failed_.ok()) failed_ = s;
  return s;
}

// A failure kept by Kept or Noted comes out here at the latest, through Flush, and then Close is
// not reached.
Status JsonReport::Exit(int status) {
  std::string o = Object("exit", 0);
  Field(&o, "status", std::to_string(status));
  ORVA_RETURN_IF_ERROR(Line(std::move(o)));
  ORVA_RETURN_IF_ERROR(Flush());
  return out_->Close();
}

}  // namespace orva::purge
