#include "purge/purge_main.h"

#include <array>
#include <memory>
#include <string>

#include "common/command_line.h"
#include "common/program_end.h"
#include "common/selection_dialogue.h"
#include "purge/dialogue.h"
#include "purge/messages.h"
#include "purge/purge_database.h"
#include "purge/recovery.h"
#include "purge/report.h"
#include "purge/startup.h"
#include "purge/undo.h"
#include "purge/usage.h"

namespace orva::purge {

namespace {

constexpr Option kDryRunOption = {"dry-run", 'n', Option::Value::kNone};
constexpr Option kUndoOption = {"undo", 0, Option::Value::kNone};
constexpr std::array<Option, 4> kOptions = {kDatabaseOption, kListOption, kDryRunOption,
                                            kUndoOption};

const ProgramAbout kAbout = {"purge", kUsage, kOptions};

// What the program does for `request`; *exit_code, when it ends normally.
Status Serve(Env* env, const PurgeRequest& request, int* exit_code) {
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
  const std::unique_ptr<RunReport> report = NewConsoleReport(env);
  // A run that ended part-way is finished or rolled back before anything
  // else touches its database.
  bool unrecoverable = false;
  ORVA_RETURN_IF_ERROR(
      RecoverInterruptedRuns(env, cat, request.mode, report.get(), &unrecoverable));

  ORVA_RETURN_IF_ERROR(con->Write(std::string("\n\n") + msg::kBanner + "\n\n"));

  if (!request.database) {
    ORVA_RETURN_IF_ERROR(SelectDatabase(con, cat, kDialogue, &db));
  }
  // A journal that could not be recovered from fails the run unless
  // another database is purged: that purge's outcome is the run's.
  if (db < 1 && unrecoverable) *exit_code = kExitFailure;
  if (db >= 1) {
    Status s = request.verb == PurgeRequest::Verb::kUndo
                   ? UndoLatestPurge(env, cat, db, request.mode, report.get())
                   : PurgeDatabase(env, cat, db, request.mode, report.get());
    // A refusal is told already, and the program ends normally.
    if (s.IsRefused()) {
      *exit_code = s.exit_code();
    } else {
      ORVA_RETURN_IF_ERROR(s);
    }
  }
  return con->Write(std::string("\n") + msg::kClosing + "\n");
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
  // Which purge is undone is not asked: the database is named.
  if (given.Has(kUndoOption.name)) request->verb = PurgeRequest::Verb::kUndo;
  if (request->verb == PurgeRequest::Verb::kUndo && !request->database) {
    *exit_code = UsageError(console, kAbout, "--undo needs --database");
    return true;
  }
  return false;
}

int PurgeMain(Env* env, const PurgeRequest& request) {
  int exit_code = kExitNormal;
  Status s = Serve(env, request, &exit_code);
  return EndProgram(env, s, exit_code);
}

}  // namespace orva::purge
