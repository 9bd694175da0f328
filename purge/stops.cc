/*
 * Builds the Status of each start-up stop, its console line already ended by a line end.
 */
#include "purge/stops.h"

#include "purge/messages.h"

namespace orva::purge {

Status StopMissingFile(const std::string& path, const Status& why_not) {
  return Status::Stop(kExitFailure, path + msg::kMissing + "\n")
      .About(path, why_not.reason());
}

Status StopNoMemory(const char* tag, int number) {
  // The first operand becomes a std::string so that each + joins text.
  return Status::Stop(kExitNoMemory, std::string(msg::kNoMemory) + tag +
                               std::to_string(number) + ")\n");
}

}  // namespace orva::purge
