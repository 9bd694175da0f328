// The purge utility's main routine, bound to a platform, and what its
// command line asks of it.
#ifndef ORVA_PURGE_PURGE_MAIN_H_
#define ORVA_PURGE_PURGE_MAIN_H_

#include <optional>
#include <string>

#include "common/env.h"
#include "purge/run_mode.h"

namespace orva::purge {

struct PurgeRequest {
  // What the program is asked to do.
  enum class Verb {
    kPurge,  // purge the database the dialogue is answered with, or named
    kUndo,   // undo the latest purge of the database named
    kList,   // show the list that the answer "?" shows, and end
  };
  Verb verb = Verb::kPurge;
  // The database, as its answer would be typed; none: the dialogue asks.
  std::optional<std::string> database;
  // Every database of the catalogue, one after the other, in its order.
  bool all = false;
  RunMode mode = RunMode::kChange;
  // Where the report for scripts goes (a Linux path, "-" for standard
  // output); none: no such report.
  std::optional<std::string> report;
};

// Reads the command line: --database (-d) or --all (-a), --list (-l),
// --dry-run (-n), --undo (with --database or --all), --report=FILE,
// besides --help and --version (common/command_line.h). True when the
// program ends here, with *exit_code.
bool ReadCommandLine(Console* console, int argc, const char* const* argv,
                     PurgeRequest* request, int* exit_code);

// Runs the whole program and returns its exit code. Everything it writes
// goes to env->console(); it flushes the console before returning.
int PurgeMain(Env* env, const PurgeRequest& request = {});

}  // namespace orva::purge

#endif  // ORVA_PURGE_PURGE_MAIN_H_
