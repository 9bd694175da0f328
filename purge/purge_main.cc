#include "purge/purge_main.h"

#include <string>

#include "purge/dialogue.h"
#include "purge/messages.h"
#include "purge/purge_database.h"
#include "purge/recovery.h"
#include "purge/startup.h"

namespace orva::purge {

namespace {

int Finish(Env* env, const Status& s, int exit_code) {
  Console* con = env->console();
  if (!s.ok()) {
    // What is already buffered goes out before the message that ends it.
    con->Write(s.ConsoleText());
    exit_code = s.exit_code();
  }
  con->Flush();
  return exit_code;
}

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
    bool refused = false;
    ORVA_RETURN_IF_ERROR(PurgeDatabase(env, cat, db, &refused));
    if (refused) *exit_code = kExitFailure;
  }
  return con->Write(std::string("\n") + msg::kClosing + "\n");
}

}  // namespace

int PurgeMain(Env* env) {
  int exit_code = kExitNormal;
  Status s = Run(env, &exit_code);
  return Finish(env, s, exit_code);
}

}  // namespace orva::purge
