#include "common/command_line.h"

#include <string>

#include "common/program_end.h"

#ifndef ORVA_VERSION
#error "ORVA_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace orva {

bool AnswerCommandLine(Console* console, const ProgramAbout& about, int argc,
                       const char* const* argv, int* exit_code) {
  bool help = false;
  bool version = false;
  std::string ignored;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version" || arg == "-V") {
      version = true;
    } else {
      if (!ignored.empty()) ignored += ' ';
      ignored += arg;
    }
  }
  if (help || version) {
    std::string text(help ? about.usage : about.name);
    if (!help) text += " " ORVA_VERSION "\n";
    // A failed write shows in the flush that ends the program.
    console->Write(text).IgnoreError();
    *exit_code = EndProgram(console, Status::OK(), 0);
    return true;
  }
  if (!ignored.empty()) {
    console->Note("takes no arguments; ignored: " + ignored);
  }
  return false;
}

}  // namespace orva
