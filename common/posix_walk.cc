/*
 * Resolves a path by hand with a stack of names still to walk and one O_PATH descriptor, cur, for
 * the place reached. A directory becomes the new cur, while a link's target goes onto the stack
 * and through the same loop. Only the last step opens the directory for reading, through cur. An
 * OK status is not yet success: the caller must also test *fd and, if it is -1, read errno at
 * once.
 */
#include "common/posix_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/posix_errors.h"

namespace orva {

Status OpenFollowingRootsLinks(const std::string& host, const std::string& dir, int* fd) {
  *fd = -1;
  constexpr int kMostLinks = 40;  // as the kernel's own walk
  std::vector<std::string> names;  // still to walk, the next one last
  // Stored in reverse so that back() is the next name: "a//b/" gives a and b, pushed as b, a.
  // Empty parts are dropped.
  const auto push_path = [&names](const std::string& path) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= path.size();) {
      const size_t slash = std::min(path.find('/', at), path.size());
      if (slash > at) parts.push_back(path.substr(at, slash - at));
      at = slash + 1;
    }
    names.insert(names.end(), parts.rbegin(), parts.rend());
  };
  const auto start = [](bool absolute) {
    return ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  };
  int cur = start(!host.empty() && host[0] == '/');
  if (cur < 0) return ErrnoStatus(errno, "cannot enter", dir);
  push_path(host);
  // The way walked so far, as the note names it.
  std::string walked = !host.empty() && host[0] == '/' ? "" : ".";
  int links = 0;
  while (!names.empty()) {
    const std::string name = names.back();
    names.pop_back();
    if (name == ".") continue;
    walked += "/" + name;
    const int next = ::openat(cur, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (next < 0 || ::fstat(next, &st) != 0) {
      const int err = errno;
      if (next >= 0) ::close(next);
      ::close(cur);
      // close may overwrite errno, from which OpenToEnter picks its status.
      errno = err;
      return Status::OK();
    }
    if (S_ISLNK(st.st_mode)) {
      if (st.st_uid != 0 || ++links > kMostLinks) {
        ::close(next);
        ::close(cur);
        if (st.st_uid == 0) {
          errno = ELOOP;
          return Status::OK();
        }
        return Status::ReadOnly("cannot work in", dir)
            .WithReason("the way to it goes through a symbolic link of user " +
                        std::to_string(st.st_uid) + " (" + walked +
                        "), which root does not follow; give the real directory");
      }
      // One byte more than a terminator needs, so a full buffer means the target was cut: for size
      // 5 the buffer is 7, and n = 7 is refused.
      std::vector<char> target(static_cast<size_t>(st.st_size) + 2);
      const ssize_t n = ::readlinkat(next, "", target.data(), target.size());
      ::close(next);
      if (n < 0 || static_cast<size_t>(n) >= target.size()) {
        ::close(cur);
        return ErrnoStatus(n < 0 ? errno : EIO, "cannot read a link on the way to", dir);
      }
      const std::string to(target.data(), static_cast<size_t>(n));
      // The link's name gives way to its target: "/a/l" becomes "/a". cur is still the link's
      // directory, where a relative target starts.
      walked = walked.substr(0, walked.rfind('/'));
      if (!to.empty() && to[0] == '/') {
        ::close(cur);
        cur = start(true);
        if (cur < 0) return ErrnoStatus(errno, "cannot enter", dir);
        walked.clear();
      }
      push_path(to);
      continue;
    }
    ::close(cur);
    cur = next;
    // A last name that is no directory passes here and fails at the O_DIRECTORY open below.
    if (!S_ISDIR(st.st_mode) && !names.empty()) {
      ::close(cur);
      errno = ENOTDIR;
      return Status::OK();
    }
  }
  // The descriptor the directory is read through, opened from the walked one.
  *fd = ::openat(cur, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int err = errno;
  ::close(cur);
  errno = err;
  return Status::OK();
}

}  // namespace orva
