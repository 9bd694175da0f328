/*
 * Sets up signal handling, lets the command line end the run with its own exit code, and otherwise
 * passes the request to FieldviewMain.
 */
#include "common/env.h"
#include "common/env_posix.h"
#include "fieldview/fieldview_main.h"

int main(int argc, char** argv) {
  orva::SetUpProcessSignals();
  orva::Env* env = orva::Env::Default();
  orva::fieldview::FieldviewRequest request;
  int exit_code = 0;
  if (orva::fieldview::ReadCommandLine(env->console(), argc, argv, &request,
                                       &exit_code)) {
    return exit_code;
  }
  // Data for programs goes out as it is, whatever the console presents.
  std::unique_ptr<orva::Console> data_out;
  if (request.format != orva::fieldview::OutputFormat::kDrawing) {
    data_out = orva::NewPosixConsole();
  }
  // For a drawing data_out is still null, and the output goes to env's console.
  return orva::fieldview::FieldviewMain(env, request, data_out.get());
}
