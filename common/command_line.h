// The command line of both programs. They take no arguments; only the
// usual requests of a Linux tool for its usage text and its version are
// answered.
#ifndef ORVA_COMMON_COMMAND_LINE_H_
#define ORVA_COMMON_COMMAND_LINE_H_

#include <string_view>

#include "common/env.h"

namespace orva {

struct ProgramAbout {
  std::string_view name;   // "purge"
  std::string_view usage;  // the text for --help, line ends included
};

// With --help or -h among the arguments writes the usage text, else with
// --version or -V the name and version, and returns true; *exit_code is
// then the program's exit code (0, unless the console failed). Nothing
// else is done: no file is touched and no input is read. Otherwise returns
// false and the program runs as without arguments; arguments it was given
// are ignored, with a note on standard error.
bool AnswerCommandLine(Console* console, const ProgramAbout& about, int argc,
                       const char* const* argv, int* exit_code);

}  // namespace orva

#endif  // ORVA_COMMON_COMMAND_LINE_H_
