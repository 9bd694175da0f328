/*
 * Puts path and message together as the refusal's console line; the second overload passes on its
 * cause's reason.
 */
#include "purge/refusal.h"

namespace orva::purge {

Status Refuse(const std::string& path, const char* message, std::string reason) {
  return Status::Refused(path + message + "\n").About(path, std::move(reason));
}

Status Refuse(const std::string& path, const char* message, const Status& cause) {
  return Refuse(path, message, cause.reason());
}

}  // namespace orva::purge
