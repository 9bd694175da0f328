#include "common/command_line.h"
#include "common/env.h"
#include "common/env_posix.h"
#include "purge/purge_main.h"
#include "purge/usage.h"

int main(int argc, char** argv) {
  orva::SetUpProcessSignals();
  orva::Env* env = orva::Env::Default();
  int exit_code = 0;
  if (orva::AnswerCommandLine(env->console(), {"purge", orva::purge::kUsage},
                              argc, argv, &exit_code)) {
    return exit_code;
  }
  return orva::purge::PurgeMain(env);
}
