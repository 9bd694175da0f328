// Who has a file open, as the system shows every process's descriptors
// under /proc (the way fuser finds them): for the refusal of a data file
// that another program holds.
#ifndef ORVA_COMMON_POSIX_HOLDERS_H_
#define ORVA_COMMON_POSIX_HOLDERS_H_

#include <sys/types.h>

#include <cstddef>

#include "common/env.h"

namespace orva {

// The most processes and descriptors one look goes through. Each costs
// about two microseconds (the system makes an entry of /proc for it), so a
// look takes at most about a quarter of a second (doc/performance.md); a
// host's machine has far fewer. Beyond the bound the look ends cut short.
inline constexpr size_t kMostLooked = 100'000;

// Fills *holders with the processes one of whose descriptors leads to the
// file of `device` and `inode`, as far as the file-system identity in force
// may look at them; what cannot be read is skipped (a process that may not
// be looked at counted as hidden, one that ended meanwhile not at all).
// At most `bound` processes and descriptors are looked at.
void FindHolders(dev_t device, ino_t inode, FileHolders* holders, size_t bound = kMostLooked);

}  // namespace orva

#endif  // ORVA_COMMON_POSIX_HOLDERS_H_
