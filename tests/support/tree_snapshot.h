// Every entry under a host directory with its mode and, for a regular
// file, its bytes: two snapshots compare equal when nothing was changed.
#ifndef ORVA_TESTS_SUPPORT_TREE_SNAPSHOT_H_
#define ORVA_TESTS_SUPPORT_TREE_SNAPSHOT_H_

#include <map>
#include <string>

namespace orva::testing {

// Keyed by "<host path> mode <st_mode>".
std::map<std::string, std::string> SnapshotTree(const std::string& root);

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_TREE_SNAPSHOT_H_
