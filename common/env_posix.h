// Construction of the POSIX platform and the parts of it that tests reach.
#ifndef ORVA_COMMON_ENV_POSIX_H_
#define ORVA_COMMON_ENV_POSIX_H_

#include <memory>

#include "common/env.h"

namespace orva {

// A fresh POSIX platform with empty directory caches (Env::Default() is the
// process-wide one).
std::unique_ptr<Env> NewPosixEnv();

// The run-time error number for an errno value.
int ErrnoToRuntimeNumber(int err);

// Wraps the raw console in the presentation that the environment variable
// ORVA_CONSOLE chooses (console_mode.h). Where that is Shift-JIS the raw
// console is returned unchanged.
std::unique_ptr<Console> MakePresentationConsole(std::unique_ptr<Console> raw,
                                                 Env* env);

}  // namespace orva

#endif  // ORVA_COMMON_ENV_POSIX_H_
