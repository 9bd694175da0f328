// Whose word a host's configuration is, for a program run as root.
//
// What a file says is trusted only as far as its writer. The operator's
// environment (BBSMES, BBSTXT, the ORVA_DRIVE_ variables, the current
// directory) is root's word; the host's configuration (its directories and
// the start-up files in them, the catalogue first) is the word of whoever
// may write it, and the catalogue's directory texts choose where the
// programs work. So a root process looks at the owners of the
// configuration before it reads a byte of it: all root's, and root goes on
// as root; all one other user's, and root reads the host as that user and
// then becomes that user for good, so that nothing the host's files name is
// reached with more rights than their writer has. Anything else, or an
// entry that a group or others may write too, is refused.
#ifndef ORVA_COMMON_HOST_USER_H_
#define ORVA_COMMON_HOST_USER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/env.h"

namespace orva {

struct HostUser {
  // The configuration is a user's other than root, whom the root process
  // becomes; false for root's own host, and for a process that is not root.
  bool other_user = false;
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::string name;
};

// The host's configuration: directories (prefixes, as the programs hold
// them) and files.
struct HostConfiguration {
  std::vector<std::string> dirs;
  std::vector<std::string> files;
};

// For a root process, judges whose the configuration is by the owners of
// those of its entries that are there, without reading any (Env::WritersOf).
// A mixed or writable configuration is a stop (exit code 1, nothing on the
// console's standard output) whose one note beside the console says whose
// is whose. A process that is not root is not judged: *user says
// other_user = false.
Status JudgeHost(Env* env, const HostConfiguration& config, HostUser* user);

}  // namespace orva

#endif  // ORVA_COMMON_HOST_USER_H_
