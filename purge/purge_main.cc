#include "purge/purge_main.h"

#include <array>
#include <memory>
#include <string>

#include "common/command_line.h"
#include "common/program_end.h"
#include "common/selection_dialogue.h"
#include "purge/dialogue.h"
#include "purge/json_report.h"
#include "purge/messages.h"
#include "purge/purge_database.h"
#include "purge/recovery.h"
#include "purge/report.h"
#include "purge/run_summary.h"
#include "purge/startup.h"
#include "purge/undo.h"
#include "purge/usage.h"

namespace orva::purge {

namespace {

constexpr Option kDryRunOption = {"dry-run", 'n', Option::Value::kNone};
constexpr Option kUndoOption = {"undo", 0, Option::Value::kNone};
constexpr Option kAllOption = {"all", 'a', Option::Value::kNone};
constexpr Option kReportOption = {"report", 0, Option::Value::kRequired};
constexpr std::array<Option, 6> kOptions = {kDatabaseOption, kListOption, kDryRunOption,
                                            kUndoOption,     kAllOption,  kReportOption};

const ProgramAbout kAbout = {"purge", kUsage, kOptions};

// A console whose text is left out, the notes and the input kept: for a
// run whose standard output is the report for scripts.
class NotesOnlyConsole final : public Console {
 public:
  explicit NotesOnlyConsole(Console* target) : target_(target) {}
  Status Write(std::string_view) override { return Status::OK(); }
  Status ReadLine(size_t max_bytes, std::string* answer) override {
    return target_->ReadLine(max_bytes, answer);
  }
  bool AtEndOfInput() const override { return target_->AtEndOfInput(); }
  Status Flush() override { return target_->Flush(); }
  void Note(std::string_view text) override { target_->Note(text); }

 private:
  Console* target_;
};

class NotesOnlyEnv final : public EnvWrapper {
 public:
  explicit NotesOnlyEnv(Env* target) : EnvWrapper(target), console_(target->console()) {}
  Console* console() override { return &console_; }

 private:
  NotesOnlyConsole console_;
};

// One database's run of the request: purged, or its latest purge undone.
Status RunOne(Env* env, const Catalogue& cat, int16_t db, const PurgeRequest& request,
              RunReport* report) {
  if (request.verb != PurgeRequest::Verb::kUndo) {
    return PurgeDatabase(env, cat, db, request.mode, report);
  }
  // Among every database, one no purge has changed has nothing to undo.
  return UndoLatestPurge(env, cat, db, request.mode, report,
                         request.all ? NoPurge::kNothingToDo : NoPurge::kRefuse);
}

// Every database in the catalogue's order, each run as it would be run
// alone; each one's outcome in one line on standard error. A refusal, or a
// run-time error that ends one part-way (its journal left for the next
// start), does not stop the others. *exit_code: 1 when any was not done
// whole, else 0.
Status RunEvery(Env* env, const Catalogue& cat, const PurgeRequest& request,
                RunReport* report, int* exit_code) {
  SummaryCounter lines([env](const RunSummary& s) {
    env->console()->Note(LocalTimeText(env->NowSeconds()) + " database " +
                         std::to_string(s.db) + " (" + s.short_name + "): " + SummaryText(s));
    return Status::OK();
  });
  const std::unique_ptr<RunReport> both = NewTeeReport({report, &lines});
  for (int16_t db = 1; db <= cat.count; ++db) {
    Status s = RunOne(env, cat, db, request, both.get());
    if (s.IsRefused()) {
      *exit_code = kExitFailure;
    } else if (s.kind() == Status::Kind::kRuntime) {
      ORVA_RETURN_IF_ERROR(FailedRun(both.get(), s));
      *exit_code = kExitFailure;
    } else {
      ORVA_RETURN_IF_ERROR(s);
    }
  }
  return Status::OK();
}

Status WriteClosingLine(Env* env) {
  return env->console()->Write(std::string("\n") + msg::kClosing + "\n");
}

// After a preview, however it ended, one line beside the console that
// nothing was changed, which the screen of a dry run does not show.
int EndPreview(Env* env, const PurgeRequest& request, int exit_code) {
  // A database the host does not have is a command line's fault: nothing
  // was begun.
  if (request.mode == RunMode::kPreview && request.verb != PurgeRequest::Verb::kList &&
      exit_code != kExitUsage) {
    env->console()->Note("dry run: nothing was changed");
  }
  return exit_code;
}

// What the program does for `request`, its runs told to `scripts` too
// (nullptr for no such report); *exit_code, when it ends normally.
Status Serve(Env* env, const PurgeRequest& request, RunReport* scripts, int* exit_code) {
  *exit_code = kExitNormal;
  const bool list = request.verb == PurgeRequest::Verb::kList;
  HostConfig config;
  const bool changes = !list && request.mode == RunMode::kChange;
  ORVA_RETURN_IF_ERROR(
      LoadHostConfig(env, &config, changes ? StartUp::kChange : StartUp::kLook));
  const Catalogue& cat = config.catalogue;
  Console* con = env->console();
  if (list) return ShowDatabaseList(con, cat, kDialogue);

  // A database named on the command line is checked before anything can
  // change a file.
  int16_t db = 0;
  if (request.database) {
    const std::optional<int16_t> found =
        NamedDatabase(con, cat, kDialogue, *request.database);
    if (!found) {
      *exit_code = kExitUsage;
      return Status::OK();
    }
    db = *found;
  }

  // What the runs tell, from the start-up's recovery on.
  const std::unique_ptr<RunReport> console = NewConsoleReport(env);
  const std::unique_ptr<RunReport> report =
      scripts ? NewTeeReport({console.get(), scripts}) : NewTeeReport({console.get()});
  // A run that ended part-way is finished or rolled back before anything
  // else touches its database.
  bool unrecoverable = false;
  ORVA_RETURN_IF_ERROR(
      RecoverInterruptedRuns(env, cat, request.mode, report.get(), &unrecoverable));

  ORVA_RETURN_IF_ERROR(con->Write(std::string("\n\n") + msg::kBanner + "\n\n"));

  if (request.all) {
    ORVA_RETURN_IF_ERROR(RunEvery(env, cat, request, report.get(), exit_code));
    return WriteClosingLine(env);
  }
  if (!request.database) {
    ORVA_RETURN_IF_ERROR(SelectDatabase(con, cat, kDialogue, &db));
  }
  // A journal that could not be recovered from fails the run unless
  // another database is purged: that purge's outcome is the run's.
  if (db < 1 && unrecoverable) *exit_code = kExitFailure;
  if (db >= 1) {
    Status s = RunOne(env, cat, db, request, report.get());
    // A refusal is told already, and the program ends normally.
    if (s.IsRefused()) {
      *exit_code = s.exit_code();
    } else {
      ORVA_RETURN_IF_ERROR(s);
    }
  }
  return WriteClosingLine(env);
}

}  // namespace

bool ReadCommandLine(Console* console, int argc, const char* const* argv,
                     PurgeRequest* request, int* exit_code) {
  GivenOptions given;
  if (AnswerCommandLine(console, kAbout, argc, argv, &given, exit_code)) {
    return true;
  }
  if (given.Has(kDryRunOption.name)) request->mode = RunMode::kPreview;
  bool list = false;
  if (TakeDatabaseOptions(console, kAbout, given, &request->database, &list, exit_code)) {
    return true;
  }
  if (list) request->verb = PurgeRequest::Verb::kList;
  request->all = given.Has(kAllOption.name);
  if (const std::string* report = given.Value(kReportOption.name)) request->report = *report;
  const char* wrong = nullptr;
  if (request->all && request->database) {
    wrong = "--all and --database each name the databases: give one";
  } else if (request->all && list) {
    wrong = "--all and --list: give one";
  } else if (request->report && list) {
    wrong = "--report does not go with --list, which runs nothing";
  } else if (request->report && request->report->empty()) {
    wrong = "--report needs a file (or - for standard output)";
  } else if (request->report == "-" && !request->all && !request->database) {
    wrong = "--report=- needs --database or --all: the dialogue writes to standard output";
  }
  if (wrong != nullptr) {
    *exit_code = UsageError(console, kAbout, wrong);
    return true;
  }
  // Which purge is undone is not asked: the database is named.
  if (given.Has(kUndoOption.name)) request->verb = PurgeRequest::Verb::kUndo;
  if (request->verb == PurgeRequest::Verb::kUndo && !request->database && !request->all) {
    *exit_code = UsageError(console, kAbout, "--undo needs --database or --all");
    return true;
  }
  return false;
}

int PurgeMain(Env* env, const PurgeRequest& request) {
  int exit_code = kExitNormal;
  if (!request.report) {
    Status s = Serve(env, request, nullptr, &exit_code);
    return EndPreview(env, request, EndProgram(env, s, exit_code));
  }
  // The report's file is the operator's, opened before the host is read
  // with anyone else's rights.
  std::unique_ptr<File> out;
  Status s = env->OpenOutput(*request.report, &out);
  std::unique_ptr<JsonReport> json;
  if (s.ok()) s = JsonReport::Open(env, std::move(out), &json);
  if (!s.ok()) {
    // Nothing is done without the report asked for.
    env->console()->Note("the report " + *request.report + " cannot be written (" +
                         (s.reason().empty() ? s.what() : s.reason()) + "); nothing was done");
    return kExitFailure;
  }
  // On standard output the report goes alone; the notes stay beside it.
  NotesOnlyEnv notes_only(env);
  Env* run_env = *request.report == "-" ? &notes_only : env;
  s = Serve(run_env, request, json.get(), &exit_code);
  exit_code = EndPreview(run_env, request, EndProgram(run_env, s, exit_code));
  Status written = json->Exit(exit_code);
  if (!written.ok()) {
    env->console()->Note("the report " + *request.report + " could not be written whole (" +
                         (written.reason().empty() ? written.what() : written.reason()) + ")");
    if (exit_code == kExitNormal) exit_code = written.exit_code();
  }
  return exit_code;
}

}  // namespace orva::purge
