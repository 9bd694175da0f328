#include "common/program_end.h"

#include <string>

namespace orva {

int EndProgram(Console* console, const Status& ended_by, int exit_code) {
  if (!ended_by.ok()) {
    // What is already buffered goes out before the report that ends it.
    // A failure here shows in the flush below.
    console->Write(ended_by.ConsoleText()).IgnoreError();
    exit_code = ended_by.exit_code();
  }
  Status flushed = console->Flush();
  if (flushed.ok()) return exit_code;
  console->Note(flushed.ToString());
  if (ended_by.kind() == Status::Kind::kRuntime) return exit_code;
  return flushed.exit_code();
}

int EndProgram(Env* env, const Status& ended_by, int exit_code) {
  NoteLinuxSide(env, ended_by);
  return EndProgram(env->console(), ended_by, exit_code);
}

void NoteLinuxSide(Env* env, const Status& failure) {
  if (failure.ok() || failure.path().empty()) return;
  const std::string reason = failure.reason();
  if (reason.empty()) return;
  env->console()->Note(env->LinuxSide(failure.path(), reason));
}

}  // namespace orva
