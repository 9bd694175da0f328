/*
 * Reads a directory into a sorted map from relative path to a short text, and compares or reduces
 * such maps. TreeOf walks the disk through AddBelow, which has Describe tell each entry and puts a
 * fixed text for run records, so that two runs can compare equal. The functions that take a
 * HostTree work on the map alone and find a folder's contents by its name and a slash.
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
    std::vector<char> target(static_cast<size_t>(st.st_size) + 1);
    // readlink adds no terminating zero, so the length comes from its result; a failure leaves the
    // target empty.
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    return "<link>" + std::string(target.data(), n > 0 ? static_cast<size_t>(n) : 0);
  }
  if (S_ISREG(st.st_mode)) {
    // Both marks are three bytes long, which the offsets of 3 in AddBelow and MaskRunRecords count
    // on.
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
    // In the run's folder, or still at its work name ORVAnn.RUN.
    if (S_ISREG(st.st_mode) &&
        (name == kRunRecordName || entry.compare(3, 20, "# purge run record 2") == 0)) {
      entry = entry.substr(0, 3) +
              (WholeRunRecord(entry.substr(3)) ? kRunRecordText : "<run record cut short>");
    }
    // The bits go in last, since the record check above needs the mark at the start of the entry.
    if (modes == TreeModes::kAll) {
      char bits[8];
      std::snprintf(bits, sizeof bits, "%04o ", st.st_mode & 07777);
      entry.insert(0, bits);
    }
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
  // The slash keeps "DB2/X" out when `dir` is "DB".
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
  for (const auto& [name, entry] : after) {
    if (before.count(name) == 0) out += "new: " + name + "\n";
  }
  return out;
}

HostTree SnapshotTree(const std::string& root) {
  return TreeOf(root, TreeModes::kAll);
}

std::string RunsFileEntry(int highest, int latest) {
  return "rw:# purge runs 1\nhighest\t" + std::to_string(highest) + "\nlatest\t" +
         std::to_string(latest) + "\n";
}

bool WholeRunRecord(const std::string& text) {
  static const std::string kFirst = "# purge run record 2\n";
  static const std::string kLast = "\nend\n";
  // The size check stops the two patterns from sharing a newline: the first line followed directly
  // by "end" matches both, but its 25 bytes are not more than 21 + 5.
  return text.rfind(kFirst, 0) == 0 && text.size() > kFirst.size() + kLast.size() &&
         text.compare(text.size() - kLast.size(), kLast.size(), kLast) == 0;
}

// Expects records with their real bytes. In a tree from TreeOf they are already replaced, and the
// fixed text, failing WholeRunRecord, would be turned into a record cut short.
HostTree MaskRunRecords(HostTree tree) {
  const std::string suffix = std::string("/") + kRunRecordName;
  for (auto& [name, what] : tree) {
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        what.size() >= 3 && what[2] == ':') {
      what = what.substr(0, 3) + (WholeRunRecord(what.substr(3)) ? kRunRecordText
                                                                  : "<run record cut short>");
    }
  }
  return tree;
}

HostTree LessKeptWorkFiles(const HostTree& tree, const HostTree& reference) {
  HostTree out = tree;
  for (const auto& [name, what] : tree) {
    // Picks folders with a four-character name right below a .DEL folder: in "ORVA01.DEL/0001" del
    // is 6 and the size 15, which is 6 + 9. Entries must read plainly "<dir>", so a tree made with
    // TreeModes::kAll matches none.
    const size_t del = name.find(".DEL/");
    if (del == std::string::npos || name.size() != del + 9 || what != "<dir>" ||
        reference.count(name) != 0) {
      continue;
    }
    const std::string below = name + "/";
    bool only_work = true;
    std::vector<std::string> children;
    // Sorted keys put everything below the folder in one unbroken run. A deeper folder is in it
    // too, and its own name must pass the ending test below.
    for (auto it = tree.lower_bound(below); it != tree.end() && it->first.rfind(below, 0) == 0;
         ++it) {
      const std::string& child = it->first;
      const std::string ext = child.size() >= 4 ? child.substr(child.size() - 4) : "";
      if (ext != ".BAK" && ext != ".DRP") only_work = false;
      children.push_back(child);
    }
    // An empty one is what a set-aside cut short by a power cut leaves.
    if (!only_work) continue;
    out.erase(name);
    for (const std::string& c : children) out.erase(c);
    // ORVAnn.DEL itself, when it was made for them alone.
    const std::string folder = name.substr(0, del + 4);
    // Asks `out`, not `tree`, because the numbered folders removed so far must no longer count: of
    // two such folders, the second to go takes the parent with it.
    const auto next = out.upper_bound(folder);
    if (reference.count(folder) == 0 &&
        (next == out.end() || next->first.rfind(folder + "/", 0) != 0)) {
      out.erase(folder);
    }
  }
  // An empty ORVAnn.DEL that a set-aside made just before the cut.
  for (auto it = out.begin(); it != out.end();) {
    const std::string& name = it->first;
    // Taken before any erase, which makes `it` and `name` invalid; it also shows whether something
    // lies below this entry.
    const auto next = std::next(it);
    const bool empty = next == out.end() || next->first.rfind(name + "/", 0) != 0;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".DEL") == 0 &&
        it->second == "<dir>" && empty && reference.count(name) == 0) {
      it = out.erase(it);
    } else {
      it = next;
    }
  }
  return out;
}

}  // namespace orva::testing
