/*
 * Turns DOS paths into host paths whose names may differ in case. A path is split into a root and
 * parts, the directory parts are walked one by one through FindIn, and the last name is then
 * looked up in the directory reached. FindIn asks the disk for the exact spelling and reads the
 * whole directory only when that misses. Listings and resolved directories are remembered and
 * trusted afterwards, so changes on disk must be reported through Added, Removed, MadeDir and
 * RemovedDir. AccountOf explains a path from this remembered state alone, without touching the
 * disk.
 */
#include "common/host_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/console_codec.h"
#include "common/posix_errors.h"

namespace orva {

namespace {

bool IsDotName(std::string_view name) { return name == "." || name == ".."; }

EntryType TypeOfDirent(unsigned char d_type) {
  switch (d_type) {
    case DT_REG:
      return EntryType::kRegular;
    case DT_DIR:
      return EntryType::kDirectory;
    case DT_LNK:
      return EntryType::kLink;
    // Kept apart from kOther because the entry may still be a directory; AccountOf counts it as a
    // possible one.
    case DT_UNKNOWN:
      return EntryType::kUnknown;
    default:
      return EntryType::kOther;
  }
}

// The separator test keeps siblings apart: "/d/A/B" is below "/d/A", but "/d/AB" is not.
bool IsBelow(const std::string& path, const std::string& dir) {
  return path == dir ||
         (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
          path[dir.size()] == '/');
}

// A failure found on the way names the host path it met; the message shows
// the DOS text the program asked for.
Status AsAsked(Status s, const std::string& text) {
  if (s.ok()) return s;
  return Status::Runtime(s.number(), s.what(), text).WithReason(s.reason());
}

}  // namespace

// Can yield kLink only for a mode read without following links, as FindIn does.
EntryType EntryTypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::kRegular;
  if (S_ISDIR(mode)) return EntryType::kDirectory;
  if (S_ISLNK(mode)) return EntryType::kLink;
  return EntryType::kOther;
}

// An empty dir leaves the name relative, and a dir ending in '/' gets no second one: "/" and "x"
// give "/x".
std::string HostNames::Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path += dir;
  if (dir.back() != '/') path.push_back('/');
  path += name;
  return path;
}

// Walks the path again over the remembered listings and looks for a cause at the first name found
// missing. A null codec skips the UTF-8 check.
HostNames::Account HostNames::AccountOf(const std::string& path,
                                        ConsoleCodec* codec) const {
  Account a;
  SplitPath sp = SplitDosPath(path, [&](char letter, std::string* dir) {
    auto it = drives_.find(letter);
    if (it != drives_.end()) {
      *dir = it->second;
      // The letter is mapped, so the walk goes on; the fault noted by Unreached is only passed
      // along.
      if (auto u = unreached_drives_.find(letter); u != unreached_drives_.end()) {
        a.unreached = letter;
        a.drive_fault = u->second;
      }
      return true;
    }
    a.unmapped = letter;
    return false;
  });
  std::string host = sp.root;
  bool missing = false;  // a name on the way was found missing already
  for (const std::string& part : sp.parts) {
    const auto it = listings_.find(host);
    const DirListing* listing = it == listings_.end() ? nullptr : &it->second;
    std::string on_disk;
    // Without a listing, or past a missing name, there is nothing to compare with, so the rest is
    // joined as asked. The listing is found because host is built with the same Join that FindIn
    // uses.
    if (missing || listing == nullptr || IsDotName(part)) {
      host = Join(host, part);
      continue;
    }
    if (listing->Find(part, &on_disk)) {
      host = Join(host, on_disk);
      continue;
    }
    missing = true;
    host = Join(host, part);
    if (codec != nullptr) {
      const std::string utf8 = codec->SjisToUtf8(part);
      // A part that conversion leaves unchanged has just been looked up, so only a differing
      // spelling is tried.
      if (utf8 != part && listing->Find(utf8, &on_disk)) {
        a.cause = Account::Cause::kUtf8Twin;
        continue;
      }
    }
    // The longest directory name that begins the missing name.
    size_t glued = 0;
    // With a directory "DATA" on disk and the part "DATAFILE.TXT", glued becomes 4. Links and
    // unknown entries count too, since they may lead to directories.
    listing->ForEach([&](std::string_view name, EntryType type) {
      if (type != EntryType::kDirectory && type != EntryType::kLink &&
          type != EntryType::kUnknown) {
        return;
      }
      if (name.size() > glued && name.size() < part.size() &&
          SameFoldedName(name, std::string_view(part).substr(0, name.size()))) {
        glued = name.size();
      }
    });
    const size_t at = path.rfind(part);
    if (glued > 0 && at != std::string::npos) {
      a.cause = Account::Cause::kGluedName;
      // For "C:\DATAFILE.TXT" the part starts at 3 and glued is 4, so the prefix is "C:\DATA".
      a.prefix = path.substr(0, at + glued);
    }
  }
  if (host.empty()) {
    a.host = path;
  } else {
    a.host = host;
    // Join only appends, so the first root_length bytes of host are the root.
    a.root_length = sp.root.size();
  }
  return a;
}

SplitPath HostNames::Split(const std::string& text) const {
  return SplitDosPath(text, [this](char letter, std::string* dir) {
    auto it = drives_.find(letter);
    if (it == drives_.end()) return false;
    *dir = it->second;
    return true;
  });
}

// Notes why a drive's own directory could not be reached. Several letters may share one directory,
// so the loop does not stop at the first match; a letter already noted keeps its reason.
void HostNames::Unreached(const std::string& dir) {
  for (const auto& [letter, root] : drives_) {
    if (root != dir || unreached_drives_.count(letter) != 0) continue;
    // Followed as the operator's path is, links and all.
    struct stat st;
    if (::stat(root.c_str(), &st) != 0) {
      // Other errors, such as a refused permission, do not prove the directory missing and leave
      // no note.
      if (errno == ENOENT || errno == ENOTDIR) unreached_drives_[letter] = "which does not exist";
    } else if (!S_ISDIR(st.st_mode)) {
      unreached_drives_[letter] = "which is not a directory";
    }
  }
}

// Null means the directory was never listed; an empty directory has a listing without names.
DirListing* HostNames::Known(const std::string& dir) {
  auto it = listings_.find(dir);
  return it == listings_.end() ? nullptr : &it->second;
}

// An OK status with a null listing means that the directory does not exist or is not one.
Status HostNames::Listing(const std::string& host_dir,
                          const DirListing** listing) {
  *listing = Known(host_dir);
  if (*listing != nullptr) return Status::OK();
  int dir_fd = -1;
  ORVA_RETURN_IF_ERROR(opener_->DirFd(host_dir, &dir_fd));
  if (dir_fd < 0) return Status::OK();
  // A descriptor of its own, since reading moves its position.
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
  if (d == nullptr) {
    // Saved first, because close may change errno. After a successful fdopendir the descriptor
    // belongs to the stream, and closedir closes it.
    int err = errno;
    if (fd >= 0) ::close(fd);
    if (err == ENOENT || err == ENOTDIR) return Status::OK();
    return ErrnoStatus(err, "cannot list directory", host_dir);
  }
  DirListing read;
  // A directory's size in bytes gives a rough count of its names, so the
  // table is seldom rebuilt while it is read. A directory does not shrink
  // when its files go, so the guess is capped; the table grows anyway.
  struct stat dst;
  if (::fstat(::dirfd(d), &dst) == 0 && dst.st_size > 0) {
    // A size of 4096 bytes reserves room for 128 names; the cap is 65536 names.
    read.Reserve(std::min<size_t>(static_cast<size_t>(dst.st_size) / 32,
                                  size_t{1} << 16));
  }
  // readdir returns null both at the end and on failure, and only errno tells them apart, so it is
  // cleared before each call.
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (!IsDotName(n)) read.Add(n, TypeOfDirent(e->d_type));
    errno = 0;
  }
  int err = errno;
  ::closedir(d);
  // A partly read listing is dropped; if stored, the names not reached would count as missing from
  // then on.
  if (err != 0) return ErrnoStatus(err, "cannot list directory", host_dir);
  DirListing& slot = listings_[host_dir];
  slot = std::move(read);
  *listing = &slot;
  return Status::OK();
}

// A missing name is no error: the status is OK, exists is false, and host holds the path as asked.
// dir_missing is set here but never cleared, so the entry must come in fresh.
Status HostNames::FindIn(const std::string& dir, const std::string& name,
                         NameMatch match, HostEntry* e) {
  const bool exact = match == NameMatch::kExact;
  e->dir = dir;
  e->name = name;
  e->exists = false;
  e->have_stat = false;
  e->type = EntryType::kUnknown;
  // Listings leave out "." and "..", so these two must be asked of the disk.
  if (!IsDotName(name)) {
    // A known listing is final: a name absent from it is reported missing without a disk access,
    // and have_stat stays false.
    if (const DirListing* listing = Known(dir)) {
      std::string on_disk;
      const bool found = exact ? listing->HasExact(name, &e->type)
                               : listing->Find(name, &on_disk, &e->type);
      if (found) {
        e->exists = true;
        if (!exact) e->name = on_disk;
      }
      e->host = Join(dir, e->name);
      return Status::OK();
    }
  }
  // Not listed yet: the exact spelling first.
  e->host = Join(dir, name);
  int dir_fd = -1;
  ORVA_RETURN_IF_ERROR(opener_->DirFd(dir, &dir_fd));
  if (dir_fd < 0) {
    e->dir_missing = true;
    Unreached(dir);
    return Status::OK();
  }
  // A link is described itself, not its target, so a dangling link still exists.
  if (::fstatat(dir_fd, name.c_str(), &e->st, AT_SYMLINK_NOFOLLOW) == 0) {
    e->exists = true;
    e->have_stat = true;
    e->type = EntryTypeOfMode(e->st.st_mode);
    return Status::OK();
  }
  const int err = errno;
  // The directory is a file: the path is not found, as on DOS.
  if (err == ENOTDIR) {
    e->dir_missing = true;
    return Status::OK();
  }
  if (err != ENOENT) return ErrnoStatus(err, "cannot examine", e->host);
  if (exact || IsDotName(name)) return Status::OK();
  const DirListing* listing = nullptr;
  // The name may exist in another case, which takes the full listing to tell. Later lookups in
  // this directory are then answered from it.
  ORVA_RETURN_IF_ERROR(Listing(dir, &listing));
  std::string on_disk;
  if (listing != nullptr && listing->Find(name, &on_disk, &e->type)) {
    e->exists = true;
    e->name = on_disk;
    e->host = Join(dir, on_disk);
  }
  return Status::OK();
}

Status HostNames::ResolveParts(const SplitPath& sp, size_t count,
                               std::string* host, bool* found) {
  // The keys of the directories on the way, so that the walk starts from
  // the deepest one already found.
  std::vector<std::string> keys(count + 1);
  // The NUL after each piece keeps different splits apart: "AB", "C" and "A", "BC" would otherwise
  // share a key. Keys hold the spelling asked for, the cached values the one on disk.
  keys[0] = sp.root;
  keys[0].push_back('\0');
  for (size_t i = 0; i < count; ++i) {
    keys[i + 1] = keys[i] + sp.parts[i];
    keys[i + 1].push_back('\0');
  }
  size_t start = 0;
  std::string cur = sp.root;
  for (size_t i = count; i > 0; --i) {
    auto it = dir_cache_.find(keys[i]);
    if (it != dir_cache_.end()) {
      start = i;
      cur = it->second;
      break;
    }
  }
  // With a count of 0 both loops below are skipped and the root is returned as found, without a
  // look at the disk.
  if (start == count && count > 0) {
    *host = cur;
    *found = true;
    return Status::OK();
  }
  // The parts skipped thanks to the cache still count towards the depth, or a later ".." would be
  // refused wrongly. For "A\..\.." on a drive the depth goes 1, 0, and the second ".." is refused.
  int depth = 0;
  for (size_t i = 0; i < start; ++i) {
    if (sp.parts[i] == "..") {
      --depth;
    } else if (sp.parts[i] != ".") {
      ++depth;
    }
  }
  for (size_t i = start; i < count; ++i) {
    // A drive has no parent: "C:\.." names no directory, as on DOS, so a
    // path never leaves the directory its drive letter stands for.
    if (sp.parts[i] == "..") {
      // With an empty root ".." may climb above the start, and the depth goes negative.
      if (depth == 0 && !sp.root.empty()) {
        *found = false;
        return Status::OK();
      }
      --depth;
    } else if (sp.parts[i] != ".") {
      ++depth;
    }
    HostEntry e;
    ORVA_RETURN_IF_ERROR(FindIn(cur, sp.parts[i], NameMatch::kAnyCase, &e));
    if (!e.exists) {
      *found = false;
      return Status::OK();
    }
    cur = e.host;
    // Only directories found are remembered; a missing one is looked up afresh the next time.
    dir_cache_.emplace(keys[i + 1], cur);
  }
  *host = cur;
  *found = true;
  return Status::OK();
}

Status HostNames::FindDir(const std::string& text, std::string* host,
                          bool* found) {
  SplitPath sp = Split(text);
  return AsAsked(ResolveParts(sp, sp.parts.size(), host, found), text);
}

// Finds the directory by its prefix text if it can, else part by part, and leaves the last name to
// FindIn. A missing directory gives an OK status with dir_missing set and the bare name as host.
Status HostNames::Find(const std::string& path, NameMatch match, HostEntry* e) {
  *e = HostEntry();
  // Most paths name a file in a directory already found: its prefix text
  // goes straight to the host directory.
  std::string_view dir_text, name;
  if (SplitAtLastSeparator(path, &dir_text, &name) && !IsDotName(name)) {
    auto it = dir_texts_.find(dir_text);
    if (it == dir_texts_.end()) {
      bool found = false;
      std::string host;
      const std::string text(dir_text);
      ORVA_RETURN_IF_ERROR(FindDir(text, &host, &found));
      if (!found) {
        e->dir_missing = true;
        e->name = std::string(name);
        e->host = e->name;
        return Status::OK();
      }
      it = dir_texts_.emplace(text, host).first;
    }
    e->dir = it->second;
    // FindIn receives e->dir by reference while filling in the same entry, so it must not reset
    // the whole entry before it has used dir.
    return AsAsked(FindIn(e->dir, std::string(name), match, e), path);
  }
  SplitPath sp = Split(path);
  if (sp.parts.empty()) {
    // A bare directory such as "C:\" names no file.
    e->host = OrDot(sp.root);
    return Status::OK();
  }
  bool found = false;
  ORVA_RETURN_IF_ERROR(
      AsAsked(ResolveParts(sp, sp.parts.size() - 1, &e->dir, &found), path));
  if (!found) {
    e->dir_missing = true;
    e->name = sp.parts.back();
    e->host = e->name;
    return Status::OK();
  }
  return AsAsked(FindIn(e->dir, sp.parts.back(), match, e), path);
}

void HostNames::Added(const std::string& dir, const std::string& name,
                      EntryType type) {
  // A directory not yet listed needs no update, since its first listing will read the name from
  // disk.
  if (DirListing* listing = Known(dir)) listing->Add(name, type);
}

void HostNames::Removed(const std::string& dir, const std::string& name) {
  if (DirListing* listing = Known(dir)) listing->Remove(name);
}

// The empty listing counts as complete, so names are reported missing here without a disk access
// until Added enters them.
void HostNames::MadeDir(const std::string& host) { listings_[host] = DirListing(); }

void HostNames::RemovedDir(const std::string& host) {
  for (auto it = listings_.begin(); it != listings_.end();) {
    it = IsBelow(it->first, host) ? listings_.erase(it) : std::next(it);
  }
  for (auto it = dir_cache_.begin(); it != dir_cache_.end();) {
    // The keys of this table and the next are text as asked for, so the host path in the value
    // decides what goes. An entry left behind would keep resolving to the removed directory.
    it = IsBelow(it->second, host) ? dir_cache_.erase(it) : std::next(it);
  }
  for (auto it = dir_texts_.begin(); it != dir_texts_.end();) {
    it = IsBelow(it->second, host) ? dir_texts_.erase(it) : std::next(it);
  }
}

}  // namespace orva
