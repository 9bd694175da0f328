#include "purge/purge_main.h"

#include <string>

#include "common/program_end.h"
#include "purge/dialogue.h"
#include "purge/messages.h"
#include "purge/purge_database.h"
#include "purge/recovery.h"
#include "purge/startup.h"

namespace orva::purge {

namespace {

Status Run(Env* env, int* exit_code) {
  *exit_code = kExitNormal;
  HostConfig config;
  ORVA_RETURN_IF_ERROR(LoadHostConfig(env, &config));
  const Catalogue& cat = config.catalogue;

  // A run that ended part-way is finished or undone before anything else
  // touches its database.
  ORVA_RETURN_IF_ERROR(RecoverInterruptedRuns(env, cat));

  Console* con = env->console();
  ORVA_RETURN_IF_ERROR(con->Write(std::string("\n\n") + msg::kBanner + "\n\n"));

  int16_t db = 0;
  ORVA_RETURN_IF_ERROR(SelectDatabase(env, cat, &db));
  if (db >= 1) {
    Status s = PurgeDatabase(env, cat, db);
    if (s.IsRefused()) {
      ORVA_RETURN_IF_ERROR(con->Write(s.ConsoleText()));
      *exit_code = s.exit_code();
    } else {
      ORVA_RETURN_IF_ERROR(s);
    }
  }
  return con->Write(std::string("\n") + msg::kClosing + "\n");
}

}  // namespace

int PurgeMain(Env* env) {
  int exit_code = kExitNormal;
  Status s = Run(env, &exit_code);
  return EndProgram(env->console(), s, exit_code);
}

}  // namespace orva::purge
