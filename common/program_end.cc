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

}  // namespace orva
