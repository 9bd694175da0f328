#include "common/command_line.h"
#include "common/env.h"
#include "common/env_posix.h"
#include "fieldview/fieldview_main.h"
#include "fieldview/usage.h"

int main(int argc, char** argv) {
  orva::SetUpProcessSignals();
  orva::Env* env = orva::Env::Default();
  int exit_code = 0;
  if (orva::AnswerCommandLine(env->console(),
                              {"fieldview", orva::fieldview::kUsage}, argc,
                              argv, &exit_code)) {
    return exit_code;
  }
  return orva::fieldview::FieldviewMain(env);
}
