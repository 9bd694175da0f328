// The DOS path texts of the programs found on a Linux file system: drive
// letters, separators (dos_path.h), and names matched without regard to the
// case of ASCII letters, as the POSIX platform finds them.
//
// A directory is listed at most once, the first time a name is missing in
// it in its exact spelling (or when the program lists it), and the listing
// then answers every later question about that directory without a system
// call: which names it holds, in which spelling, and what each is as far as
// the directory entry tells. It follows this process's own creations,
// renames and deletions. Another process's changes after it was read are
// not seen; a call that meets one fails as the system reports it.
#ifndef ORVA_COMMON_HOST_NAMES_H_
#define ORVA_COMMON_HOST_NAMES_H_

#include <sys/stat.h>

#include <map>
#include <string>
#include <unordered_map>

#include "common/dir_listing.h"
#include "common/dos_path.h"
#include "common/env.h"

namespace orva {

class ConsoleCodec;

// The host directory each drive letter (a capital) stands for; a letter
// that is not given stands for "/".
using DriveMap = std::map<char, std::string>;

// What a path text names on the host.
struct HostEntry {
  std::string host;          // host path (the spelling asked for when absent)
  std::string dir;           // host directory holding it ("" = current)
  std::string name;          // the name as it is on disk, or as asked
  bool exists = false;       // an entry of that name exists
  bool dir_missing = false;  // a directory on the way does not exist
  // What the entry is, as far as known without a further call (kUnknown
  // when nothing told).
  EntryType type = EntryType::kUnknown;
  // What lstat said, when the lookup had to ask.
  bool have_stat = false;
  struct stat st {};
};

// How a name is looked for: in any case of its ASCII letters, as DOS
// means a name, or spelled exactly so.
enum class NameMatch { kAnyCase, kExact };

// Gives the descriptors through which the names of a host directory are
// looked up and listed, so that the platform decides how a directory is
// reached (through links on the way, or from a held descriptor without
// following any).
class DirOpener {
 public:
  virtual ~DirOpener() = default;
  // A descriptor of the host directory ("" for the current one), kept open
  // by the opener, or -1 when no directory is reached there (missing, not a
  // directory, or a link where none is followed). The file-system identity
  // the directory's names are reached with is in force on return. Fails
  // only for an I/O failure that says nothing about the directory.
  virtual Status DirFd(const std::string& host_dir, int* fd) = 0;
};

class HostNames {
 public:
  HostNames(DriveMap drives, DirOpener* opener)
      : drives_(std::move(drives)), opener_(opener) {}

  // The entry a path text means: the exact spelling of its last component
  // when it exists, else (with NameMatch::kAnyCase) the first case variant in byte
  // order. Fails only for an I/O failure that says nothing about the entry.
  Status Find(const std::string& path, NameMatch match, HostEntry* entry);
  // The host directory a directory text names ("" for the current one);
  // *found is false when it does not exist.
  Status FindDir(const std::string& text, std::string* host, bool* found);
  // The listing of a host directory, read the first time it is asked for;
  // nullptr when the directory does not exist.
  Status Listing(const std::string& host_dir, const DirListing** listing);

  // What this process changed.
  void Added(const std::string& dir, const std::string& name, EntryType type);
  void Removed(const std::string& dir, const std::string& name);
  // Drops what is known of a directory's names, to be read afresh: a name
  // the listing holds was found gone.
  void Forget(const std::string& dir) { listings_.erase(dir); }
  // A directory made by this process is known to be empty; one removed
  // takes everything known below it along.
  void MadeDir(const std::string& host);
  void RemovedDir(const std::string& host);

  // What a note beside the console tells of a path text, from the listings
  // read so far, without a system call.
  struct Account {
    // The host path: each name in its spelling on disk where a listing has
    // it, else as asked.
    std::string host;
    // How many bytes of it are the drive's directory: a Linux path as the
    // environment gives it, not a name of the host's.
    size_t root_length = 0;
    // A drive letter the text names without a mapping, or 0.
    char unmapped = 0;
    // A drive letter whose directory a lookup found not there, or not a
    // directory (`drive_fault` says which), or 0.
    char unreached = 0;
    std::string drive_fault;
    // What the listing of the directory that lacks a name on the way holds
    // instead, as a likely cause.
    enum class Cause {
      kNone,
      // The name spelled in UTF-8: the host's names were copied as UTF-8.
      kUtf8Twin,
      // A directory whose name begins the missing one: a directory text
      // without its final backslash, glued to the name after it. `prefix`
      // is the directory's path text.
      kGluedName,
    } cause = Cause::kNone;
    std::string prefix;
  };
  // `codec` (may be null) reads a Shift-JIS name as UTF-8.
  Account AccountOf(const std::string& path, ConsoleCodec* codec) const;

  static std::string Join(const std::string& dir, const std::string& name);
  // A host directory as a path the system takes ("." for "").
  static std::string OrDot(const std::string& dir) {
    return dir.empty() ? std::string(".") : dir;
  }

 private:
  SplitPath Split(const std::string& text) const;
  // Resolves the first `count` components of a split path as directories.
  Status ResolveParts(const SplitPath& sp, size_t count, std::string* host,
                      bool* found);
  // The entry of a directory that a name means.
  Status FindIn(const std::string& dir, const std::string& name, NameMatch match,
                HostEntry* entry);
  DirListing* Known(const std::string& dir);
  // A directory that a lookup could not reach: where it is a drive's,
  // what stands in its place is kept for the notes.
  void Unreached(const std::string& dir);

  DriveMap drives_;
  DirOpener* opener_;
  // Directories already found, by their split components and by the
  // prefix text the programs use.
  std::unordered_map<std::string, std::string> dir_cache_;
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const {
      return std::hash<std::string_view>()(s);
    }
  };
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>
      dir_texts_;
  std::unordered_map<std::string, DirListing> listings_;
  // The drives whose directory is not there or no directory, by letter.
  std::map<char, std::string> unreached_drives_;
};

// What a directory entry's or a stat's file type says.
EntryType EntryTypeOfMode(mode_t mode);

}  // namespace orva

#endif  // ORVA_COMMON_HOST_NAMES_H_
