#include "purge/stops.h"

#include "purge/messages.h"

namespace orva::purge {

Status StopMissingFile(const std::string& path) {
  return Status::Stop(kExitFailure, path + msg::kMissing + "\n");
}

Status StopNoMemory(const char* tag, int number) {
  return Status::Stop(kExitNoMemory, std::string(msg::kNoMemory) + tag +
                               std::to_string(number) + ")\n");
}

}  // namespace orva::purge
