/*
 * Sets up signal handling, reads the command line into a request and runs the purge, unless
 * reading it already settles the exit code.
 */
#include "common/env.h"
#include "common/env_posix.h"
#include "purge/purge_main.h"

int main(int argc, char** argv) {
  orva::SetUpProcessSignals();
  orva::Env* env = orva::Env::Default();
  orva::purge::PurgeRequest request;
  int exit_code = 0;
  if (orva::purge::ReadCommandLine(env->console(), argc, argv, &request,
                                   &exit_code)) {
    return exit_code;
  }
  return orva::purge::PurgeMain(env, request);
}
