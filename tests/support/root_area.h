// Root's own files beside a host that belongs to an unprivileged user, for
// the tests of runs as root in such a host: a file of mode 0644, and a
// directory of mode 0700 holding a secret of mode 0600, all root's. A run
// in the host must neither change them nor bring a byte of them into it.
#ifndef ORVA_TESTS_SUPPORT_ROOT_AREA_H_
#define ORVA_TESTS_SUPPORT_ROOT_AREA_H_

#include <sys/types.h>

#include <map>
#include <string>

#include "tests/support/temp_dir.h"

namespace orva::testing {

// Every entry below `dir`, without following links, keyed by its path
// below it ("" for `dir` itself): owner, group, all permission bits, kind,
// and a file's bytes or a link's target ("0:0 0600 file BYTES").
using OwnedTree = std::map<std::string, std::string>;
OwnedTree OwnedTreeOf(const std::string& dir);
// The names whose entries differ, a line each with both sides.
std::string OwnedTreeDiff(const OwnedTree& before, const OwnedTree& after);

class RootArea {
 public:
  RootArea();

  const std::string& path() const { return dir_.path(); }
  // The file of mode 0644.
  std::string shared_file() const { return dir_.Sub("shared.conf"); }
  // The directory of mode 0700, and the secret in it. The secret has an
  // attachment's name, so that a plan naming that directory reaches it.
  std::string private_dir() const { return dir_.Sub("private"); }
  std::string secret_file() const { return dir_.Sub("private/ORVA0002.txt"); }
  // What the secret holds: lines of a password file, bytes no host file
  // holds by chance.
  static const std::string& SecretBytes();
  // The part of the secret that must never be shown or copied.
  static const std::string& SecretMark();
  static const std::string& SharedBytes();

  OwnedTree Snapshot() const { return OwnedTreeOf(path()); }

 private:
  TempDir dir_;
};

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_ROOT_AREA_H_
