#include "tests/support/tree_snapshot.h"

#include <sys/stat.h>

#include <filesystem>

#include "tests/support/host_files.h"

namespace orva::testing {

std::map<std::string, std::string> SnapshotTree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    std::string key = e.path().string() + " mode " + std::to_string(st.st_mode);
    out[key] = S_ISREG(st.st_mode) ? ReadHostFile(e.path().string()) : "";
  }
  return out;
}

}  // namespace orva::testing
