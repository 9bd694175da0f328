// The fieldview utility's main routine, bound to a platform, and what its
// command line asks of it.
#ifndef ORVA_FIELDVIEW_FIELDVIEW_MAIN_H_
#define ORVA_FIELDVIEW_FIELDVIEW_MAIN_H_

#include <optional>
#include <string>

#include "common/env.h"

namespace orva::fieldview {

// How the chosen layout is written: drawn for the operator, or as data for
// programs (layout_data.h).
enum class OutputFormat { kDrawing, kJson, kCsv };

struct FieldviewRequest {
  // The database, as its answer would be typed; none: the dialogue asks.
  std::optional<std::string> database;
  // Only the list that the answer "?" shows, then the end.
  bool list = false;
  OutputFormat format = OutputFormat::kDrawing;
};

// Reads the command line: --database (-d), --list (-l), --format, besides
// --help and --version (common/command_line.h). True when the program ends
// here, with *exit_code.
bool ReadCommandLine(Console* console, int argc, const char* const* argv,
                     FieldviewRequest* request, int* exit_code);

// Runs the whole program and returns its exit code. Everything it writes
// goes to env->console(), except the data formats: their bytes go to
// `data_out` unchanged (nullptr: the console), and their errors to its
// standard error, in UTF-8. Flushes what it wrote to before returning.
int FieldviewMain(Env* env, const FieldviewRequest& request = {},
                  Console* data_out = nullptr);

}  // namespace orva::fieldview

#endif  // ORVA_FIELDVIEW_FIELDVIEW_MAIN_H_
