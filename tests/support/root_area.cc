/*
 * Lays out files owned by root in a temporary directory and turns directory trees into maps of
 * text. The constructor needs a process running as root, since chown to 0:0 does. OwnedTreeOf
 * fills a map through EntryOf, and OwnedTreeDiff compares two of them, one taken before a run and
 * one after.
 */
#include "tests/support/root_area.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orva::testing {

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Put(const std::string& path, const std::string& bytes, mode_t mode) {
  // The unnamed stream closes at the end of this statement, so the bytes are written before owner
  // and mode change; chmod then sets the mode whatever the umask was.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chown(path.c_str(), 0, 0);
  ::chmod(path.c_str(), mode);
}

std::string EntryOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "<gone>";
  char head[64];
  std::snprintf(head, sizeof head, "%u:%u %04o ", static_cast<unsigned>(st.st_uid),
                static_cast<unsigned>(st.st_gid),
                static_cast<unsigned>(st.st_mode & 07777));
  std::string out = head;
  if (S_ISREG(st.st_mode)) return out + "file " + Bytes(path);
  if (S_ISDIR(st.st_mode)) return out + "dir";
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    return out + "link " + std::filesystem::read_symlink(path, ec).string();
  }
  return out + "other";
}

}  // namespace

OwnedTree OwnedTreeOf(const std::string& dir) {
  OwnedTree tree;
  tree[""] = EntryOf(dir);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string p = it->path().string();
    // Cuts off `dir` and the slash after it, so `dir` must not end in one: with "/tmp/a",
    // "/tmp/a/private" becomes "private".
    tree[p.substr(dir.size() + 1)] = EntryOf(p);
  }
  return tree;
}

std::string OwnedTreeDiff(const OwnedTree& before, const OwnedTree& after) {
  std::string out;
  // Only the report is clipped: entries that differ past byte 80 still count as changed, though
  // both sides may print alike.
  auto clip = [](const std::string& s) { return s.size() > 80 ? s.substr(0, 80) + "..." : s; };
  for (const auto& [name, what] : before) {
    auto it = after.find(name);
    if (it == after.end()) {
      out += "gone: " + name + "\n";
    } else if (it->second != what) {
      out += "changed: " + name + " (" + clip(what) + " -> " + clip(it->second) + ")\n";
    }
  }
  for (const auto& [name, what] : after) {
    if (!before.count(name)) out += "new: " + name + " (" + clip(what) + ")\n";
  }
  return out;
}

const std::string& RootArea::SecretBytes() {
  static const std::string bytes =
      "root:" + SecretMark() + ":19700:0:99999:7:::\n"
      "daemon:*:19700:0:99999:7:::\n";
  return bytes;
}

const std::string& RootArea::SecretMark() {
  static const std::string mark = "$6$Zq8rootSALT$kM3cr7HASHofROOTsPASSWORDxYz9";
  return mark;
}

const std::string& RootArea::SharedBytes() {
  static const std::string bytes = "# root's own settings, readable by all\nkey=value\n";
  return bytes;
}

// mkdtemp makes the directory with mode 0700, so 0755 is needed for other users to reach the
// shared file.
RootArea::RootArea() {
  ::chown(path().c_str(), 0, 0);
  ::chmod(path().c_str(), 0755);
  Put(shared_file(), SharedBytes(), 0644);
  std::filesystem::create_directory(private_dir());
  ::chown(private_dir().c_str(), 0, 0);
  ::chmod(private_dir().c_str(), 0700);
  // Comes last: its directory must exist, and at 0700 keeps others out before the file gets its
  // own mode.
  Put(secret_file(), SecretBytes(), 0600);
}

}  // namespace orva::testing
