// The run-time errors of the POSIX platform: errno values as the numbers
// the DOS programs reported.
#ifndef ORVA_COMMON_POSIX_ERRORS_H_
#define ORVA_COMMON_POSIX_ERRORS_H_

#include <string>
#include <string_view>

#include "common/status.h"

namespace orva {

// The run-time error number for an errno value.
int ErrnoToRuntimeNumber(int err);

// A run-time error for a failed system call: "what (strerror)" about path.
Status ErrnoStatus(int err, std::string_view what, const std::string& path);

}  // namespace orva

#endif  // ORVA_COMMON_POSIX_ERRORS_H_
