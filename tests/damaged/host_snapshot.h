// What a host directory holds, entry by entry, without following links:
// the kind, the permission bits, a regular file's bytes and a link's
// target. Two snapshots compare equal only when nothing was created,
// removed, renamed, rewritten or changed in mode.
#ifndef ORVA_TESTS_DAMAGED_HOST_SNAPSHOT_H_
#define ORVA_TESTS_DAMAGED_HOST_SNAPSHOT_H_

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace orva::testing {

struct EntryState {
  char kind = '?';  // f file, d directory, l link, p FIFO, ? other
  mode_t mode = 0;
  std::string bytes;  // a file's contents or a link's target

  bool operator==(const EntryState& o) const {
    return kind == o.kind && mode == o.mode && bytes == o.bytes;
  }
};

using Snapshot = std::map<std::string, EntryState>;

inline void SnapshotInto(const std::string& root, const std::string& rel,
                         Snapshot* out) {
  std::string dir = rel.empty() ? root : root + "/" + rel;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  for (const std::string& n : names) {
    std::string r = rel.empty() ? n : rel + "/" + n;
    std::string full = root + "/" + r;
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0) continue;
    EntryState s;
    s.mode = st.st_mode & 07777;
    if (S_ISREG(st.st_mode)) {
      s.kind = 'f';
      std::ifstream in(full, std::ios::binary);
      s.bytes.assign(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
    } else if (S_ISDIR(st.st_mode)) {
      s.kind = 'd';
    } else if (S_ISLNK(st.st_mode)) {
      s.kind = 'l';
      std::vector<char> buf(4096);
      ssize_t len = ::readlink(full.c_str(), buf.data(), buf.size());
      if (len > 0) s.bytes.assign(buf.data(), static_cast<size_t>(len));
    } else if (S_ISFIFO(st.st_mode)) {
      s.kind = 'p';
    }
    (*out)[r] = s;
    if (s.kind == 'd') SnapshotInto(root, r, out);
  }
}

inline Snapshot TakeSnapshot(const std::string& root) {
  Snapshot s;
  SnapshotInto(root, "", &s);
  return s;
}

// The entries that differ, one line each, for a readable failure.
inline std::string SnapshotDiff(const Snapshot& before, const Snapshot& after) {
  std::string out;
  for (const auto& [name, state] : before) {
    auto it = after.find(name);
    if (it == after.end()) {
      out += "gone: " + name + "\n";
    } else if (!(it->second == state)) {
      out += "changed: " + name + "\n";
    }
  }
  for (const auto& [name, state] : after) {
    if (before.count(name) == 0) out += "new: " + name + "\n";
  }
  return out;
}

}  // namespace orva::testing

#endif  // ORVA_TESTS_DAMAGED_HOST_SNAPSHOT_H_
