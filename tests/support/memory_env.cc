/*
 * Keeps a DOS-style file system in memory and can rebuild what a power cut would leave of it.
 * Files, directories, FIFOs and links are nodes, addressed by their index in nodes_. Find() turns
 * a path into a directory, a spelling and a node, and the platform calls work on these; open files
 * hold the node number. After Track(), name changes and file writes are also logged until
 * SyncDir() and SyncFile() settle them. PowerCuts() then lists combinations of losses and
 * AfterPowerCut() builds a new environment for one. Put() and its relatives log nothing, so
 * fixtures belong before Track().
 */
#include "tests/support/memory_env.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

#include "common/dos_path.h"

namespace orva::testing {

namespace {

// First character of the two-character root that SplitMemoryPath() gives a path with a drive: C:
// becomes this mark followed by C. Find() and MakePath() check for both the length and the mark
// before they take the letter.
constexpr char kDriveMark = '\x01';

// The answer to the use of a file after Close(). The node itself still exists then, so without
// this check a closed file would go on working.
Status Gone(const std::string& path) {
  return Status::Runtime(rte::kInvalidHandle, "file closed", path);
}

// Nothing under a name; `dir` is the directory that would hold it, -1 when
// one on the way is missing (error 3 then, as the POSIX platform tells it).
Status Missing(const char* what, const std::string& path, int dir) {
  return Status::NotFound(what, path,
                          dir < 0 ? rte::kPathNotFound : rte::kFileNotFound);
}

// An output the program opened: what it writes is appended to its text.
class OutputFile final : public File {
 public:
  // The text belongs to the environment and not to the file, so a test can still read it once the
  // program has closed the output.
  OutputFile(std::string path, std::string* text) : File(std::move(path)), text_(text) {}
  Status Read(uint8_t*, size_t, size_t* got) override {
    *got = 0;
    return Status::Runtime(rte::kDeviceFault, "read from an output", path());
  }
  Status Write(const uint8_t* buf, size_t n) override {
    text_->append(reinterpret_cast<const char*>(buf), n);
    return Status::OK();
  }
  Status Size(uint64_t* size) override {
    *size = text_->size();
    return Status::OK();
  }
  // Accepted without effect: Write() appends to the text and keeps no position.
  Status Seek(uint64_t) override { return Status::OK(); }
  Status Sync() override { return Status::OK(); }
  Status Close() override { return Status::OK(); }
  Status CopyAttributesTo(File*) override {
    return Status::Runtime(rte::kDeviceFault, "cannot copy attributes", path());
  }

 private:
  std::string* text_;
};

// A file of the platform: its node and a position of its own. One opened
// for reading only is not written, as a host file opened so is not.
class MemoryFile final : public File {
 public:
  // The environment is held by plain pointer and must outlive the file. The node is held by number
  // and not by name, so a file stays usable after its name is renamed, exchanged or deleted.
  MemoryFile(MemoryEnv* env, int node, std::string path, bool writable)
      : File(std::move(path)), env_(env), node_(node), writable_(writable) {}

  Status Read(uint8_t* buf, size_t n, size_t* got) override {
    *got = 0;
    if (closed_) return Gone(path());
    const std::string& data = env_->Data(node_);
    // Seek() accepts a position beyond the end, so the subtraction is guarded: at position 12 of a
    // 10-byte file nothing is left, and the read succeeds with 0 bytes.
    const size_t left = pos_ < data.size() ? data.size() - pos_ : 0;
    *got = std::min(n, left);
    if (*got > 0) std::memcpy(buf, data.data() + pos_, *got);
    pos_ += *got;
    return Status::OK();
  }
  Status Write(const uint8_t* buf, size_t n) override {
    if (closed_) return Gone(path());
    if (!writable_) {
      return Status::Runtime(rte::kWriteFailed,
                             "write failed, opened for reading", path());
    }
    // The bytes go to the node, so another file open on the same node sees them at once; the
    // position is this file's own.
    env_->Write(node_, pos_, buf, n);
    pos_ += n;
    return Status::OK();
  }
  Status Size(uint64_t* size) override {
    if (closed_) return Gone(path());
    *size = env_->Data(node_).size();
    return Status::OK();
  }
  Status Seek(uint64_t offset) override {
    if (closed_) return Gone(path());
    pos_ = static_cast<size_t>(offset);
    return Status::OK();
  }
  Status Sync() override {
    if (closed_) return Gone(path());
    env_->SyncFile(node_);
    return Status::OK();
  }
  Status Close() override {
    if (closed_) return Gone(path());
    closed_ = true;
    return Status::OK();
  }
  Status Truncate(uint64_t size) override {
    if (closed_) return Gone(path());
    if (!writable_) {
      return Status::Runtime(rte::kWriteFailed,
                             "truncate failed, opened for reading", path());
    }
    env_->Truncate(node_, size);
    return Status::OK();
  }
  Status Identify(FileFacts* facts) override {
    if (closed_) return Gone(path());
    *facts = env_->FactsOf(node_);
    return Status::OK();
  }
  // True from set_exclusive(), which OpenExclusive() calls, until Close(). Nothing else here ends
  // the exclusive use.
  bool StillExclusive() override { return exclusive_ && !closed_; }
  // Of a file's attributes this platform keeps only the read-only bit,
  // which a file opened to be written does not have: nothing to copy.
  Status CopyAttributesTo(File*) override {
    return closed_ ? Gone(path()) : Status::OK();
  }
  void set_exclusive() { exclusive_ = true; }

 private:
  MemoryEnv* env_;
  int node_;
  bool writable_;
  size_t pos_ = 0;
  bool closed_ = false;
  bool exclusive_ = false;
};

SplitPath SplitMemoryPath(const std::string& text) {
  // The callback accepts whatever letter it is given; whether the drive exists is settled later,
  // by Find() through drives_.
  return SplitDosPath(text, [](char letter, std::string* dir) {
    *dir = std::string(1, kDriveMark) + letter;
    return true;
  });
}

// Up to `limit` indices of [0, n), spread evenly, the ends included.
std::vector<size_t> Spread(size_t n, size_t limit) {
  std::vector<size_t> out;
  if (n == 0) return out;
  if (n <= limit) {
    for (size_t i = 0; i < n; ++i) out.push_back(i);
    return out;
  }
  // Both ends are hit because the last k gives n - 1. With n = 10 and limit = 4 the indices are 0,
  // 3, 6 and 9.
  for (size_t k = 0; k < limit; ++k) {
    size_t i = k * (n - 1) / (limit - 1);
    if (out.empty() || out.back() != i) out.push_back(i);
  }
  return out;
}

}  // namespace

// Drive C exists from the start: Find() falls back to it when neither the path nor cwd names a
// drive, and Follow() resolves host links that start with a slash from its root.
MemoryEnv::MemoryEnv() { DriveRoot('C'); }

// The result is the node's index, which serves as its identity everywhere, also as the inode in
// FactsOf(). Deleting a name leaves the node in place, so numbers held by open files and logged
// changes stay valid. The time stamps are ticks of clock_, so a later change has a larger one.
int MemoryEnv::NewNode(Kind kind) {
  nodes_.emplace_back();
  nodes_.back().kind = kind;
  nodes_.back().created = nodes_.back().modified = ++clock_;
  return static_cast<int>(nodes_.size() - 1);
}

// Makes the root on first use. Find() looks into drives_ directly instead, so asking for a path on
// an unknown drive does not bring that drive into being.
int MemoryEnv::DriveRoot(char letter) {
  auto it = drives_.find(letter);
  if (it != drives_.end()) return it->second;
  int root = NewNode(Kind::kDir);
  drives_[letter] = root;
  return root;
}

// The entry of a directory that a name means: the exact spelling, else the
// first in byte order of those that differ from it in case only.
static bool LookUp(const std::map<std::string, int>& entries,
                   const std::string& name, bool exact, std::string* on_disk,
                   int* node) {
  auto it = entries.find(name);
  if (it != entries.end()) {
    *on_disk = it->first;
    *node = it->second;
    return true;
  }
  if (exact) return false;
  // On a miss *on_disk and *node keep their values, so callers set the node to -1 beforehand. The
  // spelling on disk matters to them: asked for news.dat where NEWS.DAT stands, a delete has to
  // erase the key NEWS.DAT.
  const std::string folded = FoldName(name);
  const std::string* best = nullptr;
  for (const auto& [n, id] : entries) {
    if (n.size() != name.size() || FoldName(n) != folded) continue;
    if (best == nullptr || PrefersSpelling(name, n, *best)) {
      best = &n;
      *node = id;
    }
  }
  if (best == nullptr) return false;
  *on_disk = *best;
  return true;
}

// A path that leads nowhere is no error here: the status is OK and *f tells how far it got. A
// missing directory on the way leaves f->dir at -1, while a missing last name sets f->dir and
// leaves f->node at -1. Callers pick their error from that, and those that create need f->dir.
// `exact` concerns the last name alone; directories on the way match in either case.
Status MemoryEnv::Find(const std::string& path, bool exact, Found* f) const {
  *f = Found();
  SplitPath sp = SplitMemoryPath(path);
  std::vector<std::string> parts;
  char drive = 'C';
  if (sp.root.size() == 2 && sp.root[0] == kDriveMark) {
    drive = sp.root[1];
  } else if (sp.root.empty()) {
    // A path without a root continues from cwd: its drive is taken over and its parts go in front
    // of the path's own.
    SplitPath base = SplitMemoryPath(cwd);
    if (base.root.size() == 2 && base.root[0] == kDriveMark) drive = base.root[1];
    parts = base.parts;
  }
  parts.insert(parts.end(), sp.parts.begin(), sp.parts.end());
  auto root = drives_.find(drive);
  // A bare drive root has no last name to report, so it stays unresolved here; FindDir() gets
  // round that by adding a dot.
  if (root == drives_.end() || parts.empty()) return Status::OK();
  // The directories walked so far, the root first. Going up pops this list instead of asking the
  // node for a parent, so ".." after a linked directory returns to the directory that holds the
  // link.
  std::vector<int> trail = {root->second};
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& p = parts[i];
    if (p == ".") continue;
    if (p == "..") {
      // A drive's root has no parent.
      if (trail.size() == 1) return Status::OK();
      trail.pop_back();
      continue;
    }
    std::string on_disk;
    int node = -1;
    if (!LookUp(nodes_[trail.back()].entries, p, false, &on_disk, &node)) {
      return Status::OK();
    }
    // A link on the way is replaced by the directory it leads to. The last name is not followed,
    // so callers can tell a link from its target.
    node = Follow(trail.back(), node);
    if (node < 0 || nodes_[node].kind != Kind::kDir) return Status::OK();
    trail.push_back(node);
  }
  f->dir = trail.back();
  f->name = parts.back();
  // These two are not entries of the map, so the node comes from the trail. At the root a final
  // ".." stays at the root.
  if (f->name == "." || f->name == "..") {
    if (f->name == ".." && trail.size() > 1) trail.pop_back();
    f->on_disk = f->name;
    f->node = trail.back();
    return Status::OK();
  }
  LookUp(nodes_[f->dir].entries, f->name, exact, &f->on_disk, &f->node);
  return Status::OK();
}

int MemoryEnv::FindDir(const std::string& text) const {
  Found f;
  // The added dot turns the directory into a part that is walked through. That gives a drive root
  // a node, and a link to a directory yields the directory itself. Empty text means cwd.
  if (!Find(text.empty() ? "." : text + "\\.", false, &f).ok() || f.node < 0) {
    return -1;
  }
  return nodes_[f.node].kind == Kind::kDir ? f.node : -1;
}

// Resolves a link to the node it ends at, or -1 when it dangles; a node of another kind, and -1
// itself, come back unchanged. `dir` must be the directory holding the entry, because a relative
// target starts there. Each pass takes one link: a chain of 7 links is resolved, one of 8 gives
// -1.
int MemoryEnv::Follow(int dir, int node) const {
  for (int hops = 0; hops < 8; ++hops) {
    if (node < 0 || nodes_[node].kind != Kind::kLink) return node;
    // Host links are followed as the host follows them: exact names.
    std::string target = nodes_[node].target;
    int at = dir;
    if (!target.empty() && target[0] == '/') {
      // The root of drive C stands for the host's root directory.
      at = drives_.at('C');
      target.erase(0, 1);
    }
    std::stringstream parts(target);
    std::string part;
    std::vector<std::string> names;
    while (std::getline(parts, part, '/')) {
      if (!part.empty()) names.push_back(part);
    }
    int next = at;
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == ".") continue;
      auto it = nodes_[next].entries.find(names[i]);
      // A target that goes up with ".." counts as dangling, as a node knows nothing of its parent.
      if (names[i] == ".." || it == nodes_[next].entries.end()) return -1;
      if (i + 1 < names.size()) {
        // A link in the middle of the target is resolved on its own, from the directory reached so
        // far.
        int d = Follow(next, it->second);
        if (d < 0 || nodes_[d].kind != Kind::kDir) return -1;
        next = d;
      } else {
        // The last name may be a link again, so the next pass needs the directory where it was
        // found as its new starting point.
        dir = next;
        node = it->second;
      }
    }
    if (names.empty()) return -1;
  }
  return -1;  // a loop
}

FileState MemoryEnv::StateOf(const Found& f) const {
  if (f.node < 0) return FileState::kAbsent;
  // The state is that of the file behind a link. A dangling link is kNotRegular and not kAbsent,
  // because its name is taken.
  const int node = Follow(f.dir, f.node);
  if (node < 0 || nodes_[node].kind != Kind::kFile) return FileState::kNotRegular;
  return nodes_[node].read_only ? FileState::kReadOnly : FileState::kPresent;
}

// The one step through which logged name changes go; node -1 removes the name. The directory is
// changed at once, and the same write is noted in *change so that AfterPowerCut() can replay it.
// The caller hands the finished change to Record().
void MemoryEnv::SetEntry(int dir, const std::string& name, int node,
                         Change* change) {
  if (node < 0) {
    nodes_[dir].entries.erase(name);
  } else {
    nodes_[dir].entries[name] = node;
  }
  change->writes.push_back(DirWrite{dir, name, node});
  // The change counts as unsettled until SyncDir() has flushed this directory. A move between two
  // directories puts both in the set and so needs both flushed.
  if (tracking_) change->unflushed.insert(dir);
}

// One Change survives or is lost as a whole, so writes that belong together, such as the two
// halves of a rename, must be in the same one.
void MemoryEnv::Record(Change change) {
  if (tracking_) changes_.push_back(std::move(change));
}

// Makes the directories that are missing and returns the last. Unlike Find() it matches exact
// spellings, does not consult cwd and follows no links: an entry of another kind under a wanted
// name is replaced by a new directory.
int MemoryEnv::MakePath(const std::string& dos_dir) {
  SplitPath sp = SplitMemoryPath(dos_dir);
  char drive = 'C';
  if (sp.root.size() == 2 && sp.root[0] == kDriveMark) drive = sp.root[1];
  int at = DriveRoot(drive);
  for (const std::string& p : sp.parts) {
    auto it = nodes_[at].entries.find(p);
    if (it != nodes_[at].entries.end() && nodes_[it->second].kind == Kind::kDir) {
      at = it->second;
      continue;
    }
    int d = NewNode(Kind::kDir);
    nodes_[at].entries[p] = d;
    at = d;
  }
  return at;
}

void MemoryEnv::Put(const std::string& path, std::string bytes,
                    FileState state) {
  if (state == FileState::kNotRegular) {
    PutDir(path);
    return;
  }
  SplitPath sp = SplitMemoryPath(path);
  const std::string name = sp.parts.back();
  const int dir = MakePath(path.substr(0, path.size() - name.size()));
  // A file put over one of the same name keeps its node, as bytes written
  // into a file on disk keep its inode.
  auto held = nodes_[dir].entries.find(name);
  const int node = held != nodes_[dir].entries.end() &&
                           nodes_[held->second].kind == Kind::kFile
                       ? held->second
                       : NewNode(Kind::kFile);
  nodes_[node].data = std::move(bytes);
  nodes_[node].modified = ++clock_;
  // Put bytes count as already on disk, so a power cut does not take them away.
  nodes_[node].durable = nodes_[node].data;
  nodes_[node].read_only = state == FileState::kReadOnly;
  nodes_[dir].entries[name] = node;
}

void MemoryEnv::PutDir(const std::string& path) { MakePath(path); }

void MemoryEnv::PutFifo(const std::string& path) {
  SplitPath sp = SplitMemoryPath(path);
  const std::string name = sp.parts.back();
  const int dir = MakePath(path.substr(0, path.size() - name.size()));
  nodes_[dir].entries[name] = NewNode(Kind::kFifo);
}

void MemoryEnv::PutLink(const std::string& path, const std::string& target) {
  SplitPath sp = SplitMemoryPath(path);
  const std::string name = sp.parts.back();
  const int dir = MakePath(path.substr(0, path.size() - name.size()));
  const int node = NewNode(Kind::kLink);
  // The target is kept as host text with slashes, and Follow() reads it so; it need not exist.
  nodes_[node].target = target;
  nodes_[dir].entries[name] = node;
}

// Copies a host directory recursively. When it returns false, what was imported before the failure
// stays in place.
bool MemoryEnv::ImportHostTree(const std::string& host_dir,
                               const std::string& dos_dir) {
  DIR* d = ::opendir(host_dir.c_str());
  if (d == nullptr) return false;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  std::string prefix = dos_dir;
  if (!prefix.empty() && prefix.back() != '\\') prefix.push_back('\\');
  PutDir(prefix);
  for (const std::string& n : names) {
    const std::string host = host_dir + "/" + n;
    struct stat st;
    // lstat and not stat, so that a link arrives as a link, whether or not its target exists.
    if (::lstat(host.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      if (!ImportHostTree(host, prefix + n)) return false;
    } else if (S_ISLNK(st.st_mode)) {
      char buf[4096];
      // readlink adds no terminating zero, hence the string built from the length.
      ssize_t len = ::readlink(host.c_str(), buf, sizeof buf);
      if (len < 0) return false;
      PutLink(prefix + n, std::string(buf, static_cast<size_t>(len)));
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(host, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      // The owner's write bit alone decides whether the file is read-only here.
      Put(prefix + n, bytes.str(),
          (st.st_mode & S_IWUSR) ? FileState::kPresent : FileState::kReadOnly);
    } else {
      PutFifo(prefix + n);
    }
  }
  return true;
}

// Flattens a directory into a map that tests can compare: a writable file A.DAT in DB1 gives the
// key DB1/A.DAT and the value "rw:" followed by its bytes. Links are shown by their target and not
// entered, so a looping link does no harm.
void MemoryEnv::DescribeTree(int dir, const std::string& prefix,
                             std::map<std::string, std::string>* out) const {
  for (const auto& [name, id] : nodes_[dir].entries) {
    const Node& n = nodes_[id];
    const std::string key = prefix + name;
    switch (n.kind) {
      case Kind::kDir:
        (*out)[key] = "<dir>";
        DescribeTree(id, key + "/", out);
        break;
      case Kind::kFifo:
        (*out)[key] = "<fifo>";
        break;
      case Kind::kLink:
        (*out)[key] = "<link>" + n.target;
        break;
      case Kind::kFile:
        (*out)[key] = (n.read_only ? "ro:" : "rw:") + n.data;
        break;
    }
  }
}

HostTree MemoryEnv::Tree(
    const std::string& dos_dir) const {
  std::map<std::string, std::string> out;
  if (dos_dir.empty()) {
    for (const auto& [letter, root] : drives_) {
      DescribeTree(root, std::string(1, letter) + ":/", &out);
    }
    return out;
  }
  // A directory that does not exist gives an empty map, as an empty one does.
  const int dir = FindDir(dos_dir);
  if (dir >= 0) DescribeTree(dir, "", &out);
  return out;
}

// Takes the present state as what is safely on disk. A second call changes nothing, so the
// starting point stays that of the first.
void MemoryEnv::Track() {
  if (tracking_) return;
  tracking_ = true;
  changes_.clear();
  tracked_entries_.clear();
  for (size_t i = 0; i < nodes_.size(); ++i) {
    Node& n = nodes_[i];
    // AfterPowerCut() starts from this copy and replays the surviving changes. A directory made
    // later has no copy and starts empty.
    if (n.kind == Kind::kDir) tracked_entries_[static_cast<int>(i)] = n.entries;
    n.durable = n.data;
    n.unsynced.clear();
  }
}

// Lists power cuts worth trying at this moment. keep has one flag for each change that still waits
// for a directory flush, in the order they were made; settled changes have none, since they
// survive. Use a cut before further changes or flushes, because the flags are matched by position.
std::vector<MemoryEnv::Cut> MemoryEnv::PowerCuts(size_t limit) const {
  std::vector<size_t> pending;
  for (size_t i = 0; i < changes_.size(); ++i) {
    if (!changes_[i].unflushed.empty()) pending.push_back(i);
  }
  bool unsynced = false;
  for (const Node& n : nodes_) unsynced |= n.kind == Kind::kFile && !n.unsynced.empty();
  const size_t n = pending.size();
  std::vector<Cut> cuts;
  auto add = [&](std::vector<bool> keep, Cut::Files files, std::string label) {
    // Different recipes can describe the same outcome; the first label wins. With no pending
    // change but unflushed data, the five basic recipes shrink to three cuts.
    for (const Cut& c : cuts) {
      if (c.keep == keep && c.files == files) return;
    }
    cuts.push_back(Cut{std::move(keep), files, std::move(label)});
  };
  add(std::vector<bool>(n, true), Cut::Files::kWritten, "nothing lost");
  if (n == 0 && !unsynced) return cuts;
  add(std::vector<bool>(n, false), Cut::Files::kDurable, "every change lost");
  add(std::vector<bool>(n, true), Cut::Files::kDurable, "unflushed data lost");
  add(std::vector<bool>(n, true), Cut::Files::kTorn, "files torn");
  add(std::vector<bool>(n, false), Cut::Files::kWritten, "changes lost, data kept");
  // Changes reach the disk in order up to some point. Zero kept is skipped, being the same as
  // "every change lost".
  for (size_t k : Spread(n, limit)) {
    if (k == 0) continue;
    std::vector<bool> keep(n, false);
    for (size_t i = 0; i < k; ++i) keep[i] = true;
    add(keep, Cut::Files::kDurable, "first " + std::to_string(k) + " kept");
  }
  // One change is lost though later ones survive, as a disk may reorder them. With three pending
  // changes, losing the last equals "first 2 kept" and is dropped, so a limit of 3 or more yields
  // nine cuts in all.
  for (size_t lost : Spread(n, limit)) {
    std::vector<bool> keep(n, true);
    keep[lost] = false;
    add(keep, Cut::Files::kDurable,
        "change " + std::to_string(lost + 1) + " lost, later kept");
  }
  return cuts;
}

// Builds the state after the cut and leaves this environment untouched. Without tracking there is
// nothing to lose, and the result is a plain copy. Node numbers carry over, so the logged changes
// fit the new nodes_. Outputs and held_elsewhere are not carried over.
std::unique_ptr<MemoryEnv> MemoryEnv::AfterPowerCut(const Cut& cut) const {
  auto env = std::make_unique<MemoryEnv>();
  env->nodes_ = nodes_;
  env->clock_ = clock_;
  env->drives_ = drives_;
  env->vars = vars;
  env->cwd = cwd;
  env->now_seconds = now_seconds;
  if (!tracking_) return env;
  for (size_t i = 0; i < env->nodes_.size(); ++i) {
    Node& n = env->nodes_[i];
    if (n.kind != Kind::kDir) continue;
    auto it = tracked_entries_.find(static_cast<int>(i));
    // Back to the names at Track(); the loop below adds what came after.
    n.entries = it != tracked_entries_.end() ? it->second
                                             : std::map<std::string, int>();
  }
  size_t p = 0;
  for (const Change& c : changes_) {
    // A change with no directory left to flush survives whatever the cut says and uses up no flag.
    // This must match the way PowerCuts() counts, or the flags would slip to other changes.
    bool kept = c.unflushed.empty();
    if (!kept) kept = cut.keep.at(p++);
    if (!kept) continue;
    // Replayed in the original order, so a later change to the same name wins.
    for (const DirWrite& w : c.writes) {
      if (w.node < 0) {
        env->nodes_[w.dir].entries.erase(w.name);
      } else {
        env->nodes_[w.dir].entries[w.name] = w.node;
      }
    }
  }
  for (Node& n : env->nodes_) {
    if (n.kind != Kind::kFile) continue;
    // With kWritten neither branch applies, and the file keeps the bytes last written.
    if (cut.files == Cut::Files::kDurable) n.data = n.durable;
    if (cut.files == Cut::Files::kTorn && !n.unsynced.empty()) {
      // The first half of the writes since the last flush, the last of
      // them cut in two.
      std::string data = n.durable;
      // With three writes this is 1: the first is applied whole, the second with half its bytes,
      // the third not at all. A single write gives 0 and is itself halved. A truncation cannot be
      // halved and is applied in full.
      const size_t whole = n.unsynced.size() / 2;
      for (size_t i = 0; i <= whole && i < n.unsynced.size(); ++i) {
        const FileWrite& w = n.unsynced[i];
        if (w.truncate) {
          if (w.offset < data.size()) data.resize(static_cast<size_t>(w.offset));
          continue;
        }
        const size_t len = i < whole ? w.bytes.size() : w.bytes.size() / 2;
        if (data.size() < w.offset + len) data.resize(w.offset + len);
        std::memcpy(data.data() + w.offset, w.bytes.data(), len);
      }
      n.data = std::move(data);
    }
    // The new environment starts with its files settled, so it can be tracked and cut again.
    n.durable = n.data;
    n.unsynced.clear();
  }
  return env;
}

void MemoryEnv::Write(int node, uint64_t offset, const uint8_t* buf, size_t n) {
  std::string& data = nodes_[node].data;
  // Writing beyond the end fills the gap with zero bytes: 2 bytes at offset 8 of a 5-byte file
  // make it 10 long, with bytes 5 to 7 zero.
  if (data.size() < offset + n) data.resize(offset + n);
  if (n > 0) std::memcpy(data.data() + offset, buf, n);
  nodes_[node].modified = ++clock_;
  if (tracking_) {
    // Logged as offset and bytes, so that a torn state can be built up from the durable text.
    nodes_[node].unsynced.push_back(
        FileWrite{offset, std::string(reinterpret_cast<const char*>(buf), n), false});
  }
}

// Shortens only; a size at or beyond the end leaves the bytes alone. In the log the entry's offset
// holds the new size.
void MemoryEnv::Truncate(int node, uint64_t size) {
  std::string& data = nodes_[node].data;
  if (size < data.size()) data.resize(static_cast<size_t>(size));
  nodes_[node].modified = ++clock_;
  if (tracking_) nodes_[node].unsynced.push_back(FileWrite{size, "", true});
}

// Describes the node itself, so for a link the link and not its target. The two times are ticks of
// clock_: they show order and change, not a date.
FileFacts MemoryEnv::FactsOf(int node) const {
  FileFacts f;
  f.inode = static_cast<uint64_t>(node);
  f.size = nodes_[node].data.size();
  f.modified_ns = nodes_[node].modified;
  f.created_ns = nodes_[node].created;
  switch (nodes_[node].kind) {
    case Kind::kFile:
      f.type = EntryType::kRegular;
      break;
    case Kind::kDir:
      f.type = EntryType::kDirectory;
      break;
    case Kind::kFifo:
      f.type = EntryType::kOther;
      break;
    case Kind::kLink:
      f.type = EntryType::kLink;
      break;
  }
  return f;
}

// Settles the file's bytes but not its name: a new file also needs SyncDir() on its directory to
// be sure of surviving. When FlushSkipped() says so, the call still succeeds for the caller while
// the log stays as it was.
void MemoryEnv::SyncFile(int node) {
  Flush();
  if (!tracking_ || FlushSkipped()) return;
  nodes_[node].durable = nodes_[node].data;
  nodes_[node].unsynced.clear();
}

bool MemoryEnv::GetVar(const std::string& name, std::string* value) {
  auto it = vars.find(name);
  if (it == vars.end()) return false;
  *value = it->second;
  return true;
}

Status MemoryEnv::GetCurrentDir(std::string* dir) {
  *dir = cwd;
  return Status::OK();
}

Status MemoryEnv::OpenExisting(const std::string& path, bool need_write,
                               std::unique_ptr<File>* file) {
  Found f;
  ORVA_RETURN_IF_ERROR(Find(path, false, &f));
  // Must come before StateOf() is used, as the error depends on whether the directory or just the
  // name is missing.
  if (f.node < 0) return Missing("cannot open", path, f.dir);
  const FileState state = StateOf(f);
  if (state == FileState::kNotRegular) {
    return Status::NotRegular("not a regular file", path);
  }
  if (need_write && state == FileState::kReadOnly) {
    return Status::ReadOnly("read-only file", path);
  }
  *file = std::make_unique<MemoryFile>(this, Follow(f.dir, f.node), path,
                                       need_write);
  return Status::OK();
}

Status MemoryEnv::OpenReadWrite(const std::string& path,
                                std::unique_ptr<File>* file) {
  return OpenExisting(path, true, file);
}

Status MemoryEnv::OpenRead(const std::string& path,
                           std::unique_ptr<File>* file) {
  return OpenExisting(path, false, file);
}

Status MemoryEnv::OpenExclusive(const std::string& path,
                                std::unique_ptr<File>* file, ExclusiveUse* use) {
  *use = ExclusiveUse();
  Found f;
  ORVA_RETURN_IF_ERROR(Find(path, false, &f));
  // Checked before OpenExisting(), which would follow the link and open its target.
  if (f.node >= 0 && nodes_[f.node].kind == Kind::kLink) {
    return Status::NotRegular("a symbolic link", path);
  }
  if (f.node >= 0 && HeldElsewhere(f.node) != nullptr) return Status::Busy("in use", path);
  ORVA_RETURN_IF_ERROR(OpenExisting(path, true, file));
  // The cast holds because OpenExisting() makes nothing but MemoryFile objects.
  auto* opened = static_cast<MemoryFile*>(file->get());
  opened->set_exclusive();
  use->leased = true;
  return opened->Identify(&use->facts);
}

Status MemoryEnv::WorkIn(const std::string& dir, WorkingIdentity* who) {
  *who = WorkingIdentity();
  // The identity is filled in before the directory is checked, so it is set even when the call
  // fails.
  who->uid = user_uid;
  who->name = user_name;
  if (FindDir(dir) < 0) return Status::NotFound("cannot enter", dir, rte::kPathNotFound);
  return Status::OK();
}

Status MemoryEnv::CreateExclusive(const std::string& path, std::unique_ptr<File>* file,
                                  ExclusiveUse* use) {
  *use = ExclusiveUse();
  Found f;
  ORVA_RETURN_IF_ERROR(Find(path, false, &f));
  if (f.dir < 0) return Status::NotFound("cannot create", path, rte::kPathNotFound);
  // Create() would empty an existing file, so a taken name, whatever its kind, is refused first.
  if (f.node >= 0) {
    return Status::Runtime(rte::kAccessDenied, "cannot create, name taken", path)
        .WithReason("an entry of that name exists");
  }
  ORVA_RETURN_IF_ERROR(Create(path, file));
  use->no_lease_reason = "this platform keeps no leases on files it makes";
  return (*file)->Identify(&use->facts);
}

Status MemoryEnv::Exchange(const std::string& a, const std::string& b) {
  Found fa, fb;
  ORVA_RETURN_IF_ERROR(Find(a, false, &fa));
  ORVA_RETURN_IF_ERROR(Find(b, false, &fb));
  if (fa.node < 0) return Missing("cannot exchange", a, fa.dir);
  if (fb.node < 0) return Missing("cannot exchange", b, fb.dir);
  // The entries themselves must be files; links are not followed here.
  if (nodes_[fa.node].kind != Kind::kFile || nodes_[fb.node].kind != Kind::kFile) {
    return Status::NotRegular("cannot exchange, not a regular file", a);
  }
  // One change: a power cut keeps both names' new files or neither.
  Change change;
  const int node_a = fa.node;
  // The nodes change places and the spellings stay. An open file keeps its node and so goes on
  // with the bytes it had, now under the other name.
  SetEntry(fa.dir, fa.on_disk, fb.node, &change);
  SetEntry(fb.dir, fb.on_disk, node_a, &change);
  Record(std::move(change));
  return Status::OK();
}

Status MemoryEnv::Identify(const std::string& path, FileFacts* facts) {
  Found f;
  ORVA_RETURN_IF_ERROR(Find(path, false, &f));
  if (f.node < 0) return Missing("cannot examine", path, f.dir);
  *facts = FactsOf(f.node);
  return Status::OK();
}

Status MemoryEnv::HoldersOf(const std::string& path, FileHolders* holders) {
  *holders = FileHolders();
  Found f;
  ORVA_RETURN_IF_ERROR(Find(path, false, &f));
  if (f.node < 0) return Missing("cannot examine", path, f.dir);
  if (const FileHolders* held = HeldElsewhere(f.node)) *holders = *held;
  return Status::OK();
}

// Looks up the paths of held_elsewhere anew at each call, so a holder belongs to whatever file
// stands at its path now. The pointer leads into held_elsewhere and is good while that entry
// stays.
const FileHolders* MemoryEnv::HeldElsewhere(int node) const {
  for (const auto& [path, holders] : held_elsewhere) {
    Found f;
    if (Find(path, false, &f).ok() && f.node == node) return &holders;
  }
  return nullptr;
}

Status MemoryEnv::WritersOf(const std::string& path, bool directory,
                            EntryWriters* writers) {
  *writers = EntryWriters();
  // A directory is looked up through links, any other path by its entry alone. The owner is the
  // configured user in both cases, even when nothing is there.
  if (directory) {
    writers->exists = FindDir(path) >= 0;
  } else {
    Found f;
    ORVA_RETURN_IF_ERROR(Find(path, false, &f));
    writers->exists = f.node >= 0;
  }
  writers->owner_name = user_name;
  writers->owner = user_uid;
  return Status::OK();
}

Status MemoryEnv::Create(const std::string& path,
                         std::unique_ptr<File>* file) {
  Found f;
  ORVA_RETURN_IF_ERROR(Find(path, false, &f));
  if (f.dir < 0) return Status::NotFound("cannot create", path, rte::kPathNotFound);
  if (f.node >= 0) {
    const FileState state = StateOf(f);
    if (state == FileState::kNotRegular) {
      return Status::NotRegular("not a regular file", path);
    }
    if (state == FileState::kReadOnly) return Status::ReadOnly("read-only file", path);
    // Never emptied through a link.
    if (nodes_[f.node].kind == Kind::kLink) {
      return Status::NotRegular("not a regular file", path).WithReason("a symbolic link");
    }
    const int node = Follow(f.dir, f.node);
    nodes_[node].data.clear();
    nodes_[node].modified = ++clock_;
    // Emptying is logged as a truncation to 0, so until the file is flushed a cut can bring the
    // old bytes back.
    if (tracking_) nodes_[node].unsynced.push_back(FileWrite{0, "", true});
    *file = std::make_unique<MemoryFile>(this, node, path, true);
    return Status::OK();
  }
  const int node = NewNode(Kind::kFile);
  Change change;
  // The entry gets the caller's spelling, and the name stays unsettled until its directory is
  // flushed.
  SetEntry(f.dir, f.name, node, &change);
  Record(std::move(change));
  *file = std::make_unique<MemoryFile>(this, node, path, true);
  return Status::OK();
}

Status MemoryEnv::Probe(const std::string& path, FileState* state) {
  Found f;
  ORVA_RETURN_IF_ERROR(Find(path, false, &f));
  *state = StateOf(f);
  return Status::OK();
}

Status MemoryEnv::ProbeExact(const std::string& path, FileState* state) {
  Found f;
  ORVA_RETURN_IF_ERROR(Find(path, true, &f));
  *state = StateOf(f);
  return Status::OK();
}

Status MemoryEnv::RenameIn(const std::string& from, const std::string& to,
                           bool exact) {
  Found src, dst;
  ORVA_RETURN_IF_ERROR(Find(from, exact, &src));
  ORVA_RETURN_IF_ERROR(Find(to, exact, &dst));
  if (src.node < 0) return Missing("cannot rename", from, src.dir);
  if (dst.dir < 0) return Status::NotFound("cannot rename to", to, rte::kPathNotFound);
  // Without `exact` a name that differs in case only is taken too: Rename() from a.dat to A.DAT is
  // refused, whereas RenameExact() carries it out.
  if (dst.node >= 0) {
    return Status::Runtime(rte::kAccessDenied, "cannot rename, name taken", to);
  }
  Change change;
  // The old key is erased in its spelling on disk, and the new one is spelt as the caller gave it.
  // Both are one change, so no cut shows the file under both names or neither.
  SetEntry(src.dir, src.on_disk, -1, &change);
  SetEntry(dst.dir, dst.name, src.node, &change);
  Record(std::move(change));
  return Status::OK();
}

Status MemoryEnv::Rename(const std::string& from, const std::string& to) {
  return RenameIn(from, to, /*exact=*/false);
}

Status MemoryEnv::RenameExact(const std::string& from, const std::string& to) {
  return RenameIn(from, to, /*exact=*/true);
}

Status MemoryEnv::Delete(const std::string& path) {
  Found f;
  ORVA_RETURN_IF_ERROR(Find(path, false, &f));
  if (f.node < 0) return Missing("cannot delete", path, f.dir);
  // The state is judged through a link, but the entry removed is the link's own; its target stays.
  // A dangling link is refused as not regular.
  const FileState state = StateOf(f);
  if (state == FileState::kNotRegular) {
    return Status::NotRegular("cannot delete, not a regular file", path);
  }
  if (state == FileState::kReadOnly) {
    return Status::ReadOnly("cannot delete, read-only file", path);
  }
  Change change;
  SetEntry(f.dir, f.on_disk, -1, &change);
  Record(std::move(change));
  return Status::OK();
}

Status MemoryEnv::ListDir(const std::string& dir, const ListVisitor& visit) {
  const int d = FindDir(dir);
  if (d < 0) return Status::NotFound("cannot list", dir, rte::kPathNotFound);
  // The visitor may not change the directory, but take a copy all the same.
  const std::map<std::string, int> entries = nodes_[d].entries;
  // Names come in byte order, and links are reported as links.
  for (const auto& [name, id] : entries) {
    EntryType type = EntryType::kRegular;
    switch (nodes_[id].kind) {
      case Kind::kDir:
        type = EntryType::kDirectory;
        break;
      case Kind::kLink:
        type = EntryType::kLink;
        break;
      case Kind::kFifo:
        type = EntryType::kOther;
        break;
      default:
        break;
    }
    visit(name, type);
  }
  return Status::OK();
}

Status MemoryEnv::CreateDir(const std::string& path) {
  Found f;
  ORVA_RETURN_IF_ERROR(Find(path, false, &f));
  if (f.dir < 0) return Status::NotFound("cannot create", path, rte::kPathNotFound);
  if (f.node >= 0) {
    return Status::Runtime(rte::kAccessDenied, "cannot create, name taken", path);
  }
  Change change;
  // The change belongs to the parent directory. Names made inside the new directory are changes of
  // their own, which need that directory flushed.
  SetEntry(f.dir, f.name, NewNode(Kind::kDir), &change);
  Record(std::move(change));
  return Status::OK();
}

Status MemoryEnv::DeleteDir(const std::string& path) {
  Found f;
  ORVA_RETURN_IF_ERROR(Find(path, false, &f));
  if (f.node < 0) return Missing("cannot delete", path, f.dir);
  if (nodes_[f.node].kind != Kind::kDir) {
    return Status::NotRegular("cannot delete, not a directory", path);
  }
  // The entries must be gone first, as a directory is not deleted with its contents.
  if (!nodes_[f.node].entries.empty()) {
    return Status::Runtime(rte::kAccessDenied, "cannot delete directory", path);
  }
  Change change;
  SetEntry(f.dir, f.on_disk, -1, &change);
  Record(std::move(change));
  return Status::OK();
}

Status MemoryEnv::CopyOwnerAndMode(const std::string& from,
                                   const std::string& to) {
  Found src, dst;
  ORVA_RETURN_IF_ERROR(Find(from, false, &src));
  ORVA_RETURN_IF_ERROR(Find(to, false, &dst));
  // Follow() hands -1 through, so a missing file at either end just leaves nothing to copy, and
  // the call still succeeds.
  const int s = Follow(src.dir, src.node);
  const int d = Follow(dst.dir, dst.node);
  // The read-only bit is all that this platform keeps of owner and mode.
  if (s >= 0 && d >= 0 && nodes_[d].kind == Kind::kFile) {
    nodes_[d].read_only = nodes_[s].read_only;
  }
  return Status::OK();
}

Status MemoryEnv::SyncDir(const std::string& dir) {
  const int d = FindDir(dir);
  if (d < 0) return Status::NotFound("cannot flush", dir, rte::kPathNotFound);
  Flush();
  if (!tracking_ || FlushSkipped()) return Status::OK();
  // Takes the directory out of the logged changes. After a move from directory 3 to directory 5,
  // flushing 5 leaves 3 in the set, and the move can still be lost.
  for (Change& c : changes_) c.unflushed.erase(d);
  return Status::OK();
}

Status MemoryEnv::Lock(const std::string& path, std::unique_ptr<FileLock>* lock) {
  Found f;
  ORVA_RETURN_IF_ERROR(Find(path, false, &f));
  // The file must exist. Beyond that the lock is granted at once, and nothing is noted that would
  // keep a second caller out.
  if (f.node < 0) return Status::NotFound("cannot lock", path);
  *lock = std::make_unique<FileLock>();
  return Status::OK();
}

std::unique_ptr<uint8_t[]> MemoryEnv::Allocate(size_t n) {
  // refuse_allocation is the number, counted from 1, of the one call to fail: with 3 the third
  // returns null and the fourth is served again. The bytes handed out are zeroed.
  if (++allocations == refuse_allocation) return nullptr;
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n]());
}

Status StringFile::Read(uint8_t* buf, size_t n, size_t* got) {
  *got = 0;
  if (closed_) return Gone(path());
  // As in MemoryFile, a position beyond the end reads 0 bytes without an error. The string is read
  // in place through a pointer, so it must outlive the file.
  const size_t left = pos_ < bytes_->size() ? bytes_->size() - pos_ : 0;
  *got = std::min(n, left);
  if (*got > 0) std::memcpy(buf, bytes_->data() + pos_, *got);
  pos_ += *got;
  return Status::OK();
}

Status StringFile::Write(const uint8_t*, size_t) {
  return Status::Runtime(rte::kAccessDenied, "read-only", path());
}

Status StringFile::Size(uint64_t* size) {
  if (closed_) return Gone(path());
  *size = bytes_->size();
  return Status::OK();
}

Status StringFile::Seek(uint64_t offset) {
  if (closed_) return Gone(path());
  pos_ = static_cast<size_t>(offset);
  return Status::OK();
}

Status StringFile::Close() {
  if (closed_) return Gone(path());
  closed_ = true;
  return Status::OK();
}

Status MemoryEnv::ListSpellings(const std::string& dir, std::string_view name,
                                const ListVisitor& visit) {
  return ListDir(dir, [&](std::string_view listed, EntryType type) {
    // Reports the entries that equal the name once case is folded, the exact spelling among them.
    // Several can stand side by side, since the directory's keys are case-sensitive.
    if (SameFoldedName(listed, name)) visit(listed, type);
  });
}

Status MemoryEnv::OpenOutput(const std::string& linux_path, std::unique_ptr<File>* file) {
  std::string& text = outputs[linux_path];
  // Opening a path again starts its text afresh. The file keeps a pointer to this entry of
  // outputs, so the entry must stay while the file is in use.
  text.clear();
  *file = std::make_unique<OutputFile>(linux_path, &text);
  return Status::OK();
}

}  // namespace orva::testing
