/*
 * Walks a directory recursively into a sorted map from relative path to a text telling type and
 * contents. TreeOf and SnapshotTree read the disk through AddBelow; Below, Outside and TreeDiff
 * work on finished trees without touching the disk. Entries are read one after another, so a tree
 * matches a single state only if nothing writes there meanwhile.
 */
#include "tests/support/tree_snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "tests/support/host_files.h"

namespace orva::testing {
namespace {

std::string Describe(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "<dir>";
  if (S_ISFIFO(st.st_mode)) return "<fifo>";
  if (S_ISLNK(st.st_mode)) {
    // readlink adds no terminator, so its return value sets the length of the target; if it fails,
    // the entry is a bare "<link>".
    std::vector<char> target(static_cast<size_t>(st.st_size) + 1);
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    return "<link>" + std::string(target.data(), n > 0 ? static_cast<size_t>(n) : 0);
  }
  if (S_ISREG(st.st_mode)) {
    return ((st.st_mode & S_IWUSR) != 0 ? "rw:" : "ro:") + ReadHostFile(path);
  }
  return "<other>";
}

void AddBelow(const std::string& host_dir, const std::string& prefix,
              TreeModes modes, HostTree* tree) {
  for (const std::string& name : ListHostDir(host_dir)) {
    const std::string path = host_dir + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;  // gone while listed
    std::string& entry = (*tree)[prefix + name];
    entry = Describe(path, st);
    if (modes == TreeModes::kAll) {
      char bits[8];
      std::snprintf(bits, sizeof bits, "%04o ", st.st_mode & 07777);
      entry.insert(0, bits);
    }
    // lstat reports a link as a link, so one that points to a directory is recorded but not
    // entered, and link cycles cannot trap the walk.
    if (S_ISDIR(st.st_mode)) AddBelow(path, prefix + name + "/", modes, tree);
  }
}

}  // namespace

HostTree TreeOf(const std::string& host_dir, TreeModes modes) {
  HostTree tree;
  AddBelow(host_dir, "", modes, &tree);
  return tree;
}

HostTree Below(const HostTree& tree, const std::string& dir) {
  HostTree out;
  // The slash keeps siblings out: for "DB", "DB/A" becomes "A", while "DB2/A" and "DB" itself are
  // left out.
  const std::string prefix = dir + "/";
  for (const auto& [name, entry] : tree) {
    if (name.starts_with(prefix)) out[name.substr(prefix.size())] = entry;
  }
  return out;
}

HostTree Outside(const HostTree& tree, const std::string& dir) {
  HostTree out;
  for (const auto& [name, entry] : tree) {
    if (name != dir && !name.starts_with(dir + "/")) out[name] = entry;
  }
  return out;
}

std::string TreeDiff(const HostTree& before, const HostTree& after) {
  std::string out;
  for (const auto& [name, entry] : before) {
    auto it = after.find(name);
    if (it == after.end()) {
      out += "gone: " + name + "\n";
    } else if (it->second != entry) {
      out += "changed: " + name + "\n";
    }
  }
  // Names in both trees were compared above, so this pass adds just the new ones, after all "gone"
  // and "changed" lines.
  for (const auto& [name, entry] : after) {
    if (before.count(name) == 0) out += "new: " + name + "\n";
  }
  return out;
}

HostTree SnapshotTree(const std::string& root) {
  return TreeOf(root, TreeModes::kAll);
}

}  // namespace orva::testing
