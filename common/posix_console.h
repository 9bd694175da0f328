// The console of the POSIX platform: standard input and output, with the
// Shift-JIS bytes as they are, and standard error for notes; at a terminal
// with their control bytes escaped (console_controls.h).
#ifndef ORVA_COMMON_POSIX_CONSOLE_H_
#define ORVA_COMMON_POSIX_CONSOLE_H_

#include <memory>

#include "common/env.h"

namespace orva {

std::unique_ptr<Console> NewPosixConsole();

// Wraps the raw console in the presentation that the environment variable
// ORVA_CONSOLE chooses (console_mode.h). Where that is Shift-JIS the raw
// console is returned unchanged.
std::unique_ptr<Console> MakePresentationConsole(std::unique_ptr<Console> raw,
                                                 Env* env);

}  // namespace orva

#endif  // ORVA_COMMON_POSIX_CONSOLE_H_
