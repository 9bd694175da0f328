#include "common/env_posix.h"

namespace orva {

std::unique_ptr<Console> MakePresentationConsole(std::unique_ptr<Console> raw,
                                                 Env* /*env*/) {
  return raw;
}

}  // namespace orva
