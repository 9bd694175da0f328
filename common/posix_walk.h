// The walk of a root process to a directory the operator named: one name
// at a time, following only root's own links, so that no other user's link
// can lead root into a directory of that user's choice.
#ifndef ORVA_COMMON_POSIX_WALK_H_
#define ORVA_COMMON_POSIX_WALK_H_

#include <string>

#include "common/status.h"

namespace orva {

// Opens the directory at a host path for reading. Each name on the way is
// opened itself (O_PATH | O_NOFOLLOW) and judged on that descriptor, and a
// link of root's is read through its own descriptor and followed the same
// way, so no name can change between its check and its use. A link of
// another user on the way is refused (ReadOnly, the link named; `dir` is
// the DOS text the messages show). *fd is -1 with errno set where the path
// leads to no directory.
Status OpenFollowingRootsLinks(const std::string& host, const std::string& dir, int* fd);

}  // namespace orva

#endif  // ORVA_COMMON_POSIX_WALK_H_
