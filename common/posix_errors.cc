/*
 * Sorts errno values into run-time error numbers by a fixed table and builds the Status of a
 * failed system call from the result.
 */
#include "common/posix_errors.h"

#include <cerrno>
#include <cstring>

namespace orva {

int ErrnoToRuntimeNumber(int err) {
  switch (err) {
    case ENOENT:
      return rte::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return rte::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return rte::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case ENOTEMPTY:
      return rte::kAccessDenied;
    case EBADF:
      return rte::kInvalidHandle;
    case ENOMEM:
      return rte::kNotEnoughMemory;
    case EXDEV:
      return rte::kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return rte::kWriteFailed;
    case EROFS:
      return rte::kWriteProtected;
    default:
      // An errno without a case above, such as EIO or EINVAL, ends up here.
      return rte::kDeviceFault;
  }
}

// The strerror text goes in twice: in parentheses within the message, and alone as the reason,
// which NoteLinuxSide needs to write its line.
Status ErrnoStatus(int err, std::string_view what, const std::string& path) {
  std::string text(what);
  text += " (";
  text += std::strerror(err);
  text += ")";
  return Status::Runtime(ErrnoToRuntimeNumber(err), text, path)
      .WithReason(std::strerror(err));
}

}  // namespace orva
