// The platform interface. Every file, environment, current-directory,
// console and start-up memory access of both programs goes through an Env,
// so that tests can run the programs against a fault-injecting platform.
//
// Paths are DOS path texts exactly as the programs build them (a directory
// prefix followed by a name, backslashes, drive letters, any case); the Env
// maps them to host paths. Messages always show the DOS text.
#ifndef ORVA_COMMON_ENV_H_
#define ORVA_COMMON_ENV_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace orva {

// What a directory entry is, as far as the listing tells it without a
// further look at the entry.
enum class EntryType : uint8_t {
  kRegular,    // a regular file
  kDirectory,
  kLink,       // a symbolic link: Probe tells what it leads to
  kOther,      // a FIFO, device or socket
  kUnknown,    // the listing does not say: Probe tells
};

// What identifies a file and its content, for telling whether another
// process changed it, and whose it is.
struct FileFacts {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;  // the last change of its content
  int64_t created_ns = 0;   // when it was made; 0 where the file system
                            // keeps no creation times
  uint32_t links = 1;       // hard links
  uint32_t owner = 0;       // user id
  uint32_t dir_owner = 0;   // user id of the directory that holds its name
  EntryType type = EntryType::kRegular;  // what the entry itself is
};

// With whose file-system identity the files of a host directory are
// reached (see Env::WorkIn).
struct WorkingIdentity {
  // True when a root process works as the directory's owner.
  bool switched = false;
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::string name;  // the account's name, or the user id in decimal
};

// Who may have written an entry, as far as its owner and mode tell: the
// programs trust what a file says only as far as its writer.
struct EntryWriters {
  bool exists = false;
  uint32_t owner = 0;     // user id
  uint32_t group = 0;     // group id
  std::string owner_name; // the account's name, or the user id in decimal
  // A group or others may write it too (by its mode or its access control
  // list).
  bool others_may_write = false;
};

// How Env::OpenExclusive holds a file against other processes.
struct ExclusiveUse {
  // A lease: the system granted it only while no other process had the
  // file open, and makes a process that opens it now wait until the file
  // is closed (or until the system breaks the lease after its time),
  // telling the holder that it waits (File::StillExclusive). A lease is
  // one however short its break time.
  bool leased = false;
  // Without a lease, why the system granted none, in its words. With one,
  // what the operator should know of it (a break time short enough for an
  // opener to get in during a commit), or empty.
  std::string no_lease_reason;
  // The file as it was opened.
  FileFacts facts;
};

// A process that has a file open (Env::HoldersOf).
struct FileHolder {
  uint32_t pid = 0;
  std::string command;  // its name as the system keeps it ("bbsd")
};

// Who has a file open, as far as this process may look (Env::HoldersOf).
struct FileHolders {
  std::vector<FileHolder> seen;  // by process id
  // Processes whose open files this process may not look at (another
  // user's): any of them may hold it too.
  uint32_t hidden = 0;
  // The look ended at its bound, before every process was looked at.
  bool cut_short = false;
};

// An open regular file with a sequential position.
class File {
 public:
  virtual ~File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to n bytes at the current position. *got is less than n only
  // when the end of the file was reached.
  virtual Status Read(uint8_t* buf, size_t n, size_t* got) = 0;
  // Writes all n bytes at the current position, or fails (error 101 when the
  // disk is full).
  virtual Status Write(const uint8_t* buf, size_t n) = 0;
  // The size in bytes.
  virtual Status Size(uint64_t* size) = 0;
  // Moves the position to a byte offset from the start.
  virtual Status Seek(uint64_t offset) = 0;
  // Forces the written bytes to stable storage.
  virtual Status Sync() = 0;
  // Closes the file; further calls fail. The destructor closes silently.
  // Closing a file held for exclusive use ends that use.
  virtual Status Close() = 0;
  // Cuts the file to `size` bytes (never longer than it is). A file that
  // cannot change its size fails with a run-time error.
  virtual Status Truncate(uint64_t /*size*/) {
    return Status::Runtime(rte::kDeviceFault, "cannot truncate", path());
  }
  // Gives `to` this file's owner, group, permission bits and extended
  // attributes (its access control lists among them), so that a copy of
  // it is to everyone what the file was. Fails (ReadOnly, the attribute
  // named in the reason) for what the system will not let this process set.
  virtual Status CopyAttributesTo(File* to) = 0;
  // What the open file is now (not what its name leads to).
  virtual Status Identify(FileFacts* /*facts*/) {
    return Status::Runtime(rte::kDeviceFault, "cannot examine", path());
  }
  // For a file opened by Env::OpenExclusive with a lease: true while the
  // lease is held and no other process has begun to break it, so that
  // nothing another process writes can have come in. False once a break
  // has begun, and for a file held without a lease.
  virtual bool StillExclusive() { return false; }

  // The DOS path text the file was opened by.
  const std::string& path() const { return path_; }

 protected:
  explicit File(std::string path) : path_(std::move(path)) {}

 private:
  std::string path_;
};

// What is found under a name.
enum class FileState {
  kAbsent,      // no entry of that name in any case
  kPresent,     // a regular file that can be opened for reading and writing
  kReadOnly,    // a regular file without write permission for its owner
  kNotRegular,  // a directory, FIFO, device, socket, or a looping or
                // dangling link
};

// Called for each entry of a listing with its name as it is on disk.
using ListVisitor = std::function<void(std::string_view name, EntryType type)>;

// Held while a lock is taken; the destructor releases it.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// The operator's console. Bytes are Shift-JIS on the programs' side.
class Console {
 public:
  virtual ~Console() = default;
  // Writes the bytes as they are (a prompt has no line end). Output may be
  // buffered: a failure may show only at a later Write or Flush. Once a
  // write has failed, every later Write and Flush fails the same way and
  // nothing more is written.
  virtual Status Write(std::string_view bytes) = 0;
  // Reads one line of input. At most max_bytes of it are stored in *answer;
  // the rest of the line and its line end are consumed. At the end of the
  // input the answer is empty.
  virtual Status ReadLine(size_t max_bytes, std::string* answer) = 0;
  // True when the last ReadLine met the end of the input before a line
  // end (Ctrl-D at a terminal): the answer, if any, was not closed by Enter.
  virtual bool AtEndOfInput() const { return false; }
  // Pushes buffered output out.
  virtual Status Flush() = 0;
  // One line for the operator beside the dialogue (standard error, with
  // the program's name before it), so that the console keeps exactly the
  // programs' text and a note still reaches the operator when the console
  // itself failed. `text` has no line end. Best effort; a console without
  // such a channel drops it.
  virtual void Note(std::string_view /*text*/) {}
};

class Env {
 public:
  virtual ~Env() = default;

  // The POSIX platform of this process (never deleted).
  static Env* Default();

  // Makes `dir` (a directory prefix as the programs hold it, "" for the
  // current directory) a host directory, whose names belong to whoever
  // owns it. The path to it may go through links; the directory is opened
  // once and checked on that descriptor. From then on every name below it
  // is reached from that descriptor one component at a time, without
  // following a link at any component: a link there is an entry like any
  // other, which can be probed (Probe says what it leads to), renamed and
  // deleted, but nothing is opened, created, listed or made through it.
  // When this process is root and the directory is another user's, every
  // call on a name below it is made with that user's file-system identity
  // (its groups too; a user without an account gets the directory's
  // group), so that it can do nothing there the owner could not do, and
  // what it makes is the owner's. A root process is refused (Refused, with
  // the reason and the fix in `reason()`) a directory that root owns and
  // that a group or others may write. Calling it again for the same
  // directory only tells *who. Paths outside every host directory are
  // reached as before, with the process's own identity.
  virtual Status WorkIn(const std::string& dir, WorkingIdentity* who) = 0;
  // Gives an entry of this program's that a root process made in a host
  // directory (a regular file with one link, or a directory, owned by root)
  // to the directory's owner, so that work as that owner can go on with it:
  // where root works in the directory as its owner, or reads (ReadAs) as
  // the user who owns it. The entry is found as that user finds it, opened
  // itself without following a link, and given while root's right to give
  // files away is the only one in force. Anything else at the name is left
  // as it is.
  virtual Status GiveToDirectoryOwner(const std::string& path) = 0;

  // Whether this process has root's rights (its effective user id is 0).
  virtual bool IsRoot() = 0;
  // Who may have written the entry a path text names (a directory prefix
  // when `directory`), without opening it: where it is, not where a link at
  // its name leads. A root process reaches a directory as WorkIn does,
  // following root's own links alone (a link of another user on the way is
  // refused, ReadOnly, with the reason). *writers says exists = false
  // where nothing is there. Fails only for an I/O failure that says
  // nothing about the entry.
  virtual Status WritersOf(const std::string& path, bool directory,
                           EntryWriters* writers) = 0;
  // For a root process, a no-op for any other: every later call on a name
  // is made with the file-system identity of user `uid` (its account's
  // groups; without an account, group `gid` alone) and no capability at
  // all, as if that user made it; what was reached with root's rights
  // before is reached afresh. The process stays root, so that it can give
  // root's own earlier entries to that user (GiveToDirectoryOwner) and then
  // become the user (BecomeUser).
  virtual Status ReadAs(uint32_t uid, uint32_t gid) = 0;
  // For a root process, a no-op for any other: becomes user `uid` for good
  // (its groups, or `gid` alone without an account; its real, effective and
  // saved ids, each read back), keeping of all of root's rights only the
  // lease on a file of another owner (CAP_LEASE). From then on the process
  // can do nothing that user could not, and no way leads back.
  virtual Status BecomeUser(uint32_t uid, uint32_t gid) = 0;

  // Environment variable; false when it is not set.
  virtual bool GetVar(const std::string& name, std::string* value) = 0;
  // The current directory in the platform's form (for example /home/bbs).
  virtual Status GetCurrentDir(std::string* dir) = 0;

  // Opens an existing regular file for reading and writing. Fails with
  // NotFound, ReadOnly or NotRegular when it cannot be opened so, and with a
  // run-time error for any other failure.
  virtual Status OpenReadWrite(const std::string& path,
                               std::unique_ptr<File>* file) = 0;
  // Opens an existing regular file for reading and writing, as
  // OpenReadWrite does, but never through a symbolic link at its last
  // component (NotRegular), and takes exclusive use of it: a lease where
  // the system grants one (*use says which, and what the open file is).
  // Fails with Busy when another process has the file open (or holds a
  // lease on it). Without the right to a lease, or on a file system without
  // leases, the file is opened all the same, without one.
  virtual Status OpenExclusive(const std::string& path,
                               std::unique_ptr<File>* file,
                               ExclusiveUse* use) = 0;
  // Creates a new regular file for reading and writing, readable by its
  // owner alone until it is given other attributes, and takes exclusive use
  // of it as OpenExclusive does. Fails when any entry of the name exists in
  // any case.
  virtual Status CreateExclusive(const std::string& path, std::unique_ptr<File>* file,
                                 ExclusiveUse* use) = 0;
  // The processes that have the entry at the name open (it is found as
  // Identify finds it, a link at its last component not followed), so
  // that a refusal for a file in use can say who uses it: every process's
  // open descriptors that this process may look at are compared with it
  // by device and inode, this process's own among them. A process whose
  // descriptors it may not look at is counted in holders->hidden; the look
  // is bounded (holders->cut_short), and a process that opens or closes
  // the file meanwhile may or may not be seen. NotFound when nothing has
  // the name; no other failure than one in finding the entry.
  virtual Status HoldersOf(const std::string& path, FileHolders* holders) = 0;
  // Exchanges the names of two regular files of one directory in one step:
  // at every moment, also after a power cut, each name leads to one of the
  // two files, and never both to the same. Both must exist.
  virtual Status Exchange(const std::string& a, const std::string& b) = 0;
  // What the name leads to now, without following a link at its last
  // component. NotFound when nothing has the name.
  virtual Status Identify(const std::string& path, FileFacts* facts) = 0;
  // Opens an existing regular file for reading only.
  virtual Status OpenRead(const std::string& path,
                          std::unique_ptr<File>* file) = 0;
  // Creates an empty file for writing, or empties an existing writable
  // regular file of that name (in whatever case it exists). Fails with
  // ReadOnly over a read-only file, NotRegular over anything that is not a
  // regular file (a link to one included: nothing is emptied through a
  // link), NotFound (error 3) when a directory on the way is
  // missing, and with a run-time error for any other failure.
  virtual Status Create(const std::string& path,
                        std::unique_ptr<File>* file) = 0;
  // What is found under the name. Fails only for an I/O failure that says
  // nothing about the entry (an I/O error, out of memory, and the like).
  virtual Status Probe(const std::string& path, FileState* state) = 0;
  // Probe, and a rename, for the entries of one name that differ only in
  // case, which a Linux directory can hold side by side: the last
  // component of each path names only the entry spelled exactly so (the
  // directories on the way are found as always). RenameExact never replaces
  // an entry of exactly the new name, and leaves those that differ from it
  // in case beside it: whether a new name is free in every case is the
  // caller's to know (a run knows it from its listing).
  virtual Status ProbeExact(const std::string& path, FileState* state) = 0;
  virtual Status RenameExact(const std::string& from, const std::string& to) = 0;
  // Deletes a regular file; of a link to one, the link. A read-only file is
  // not deleted (ReadOnly), as on DOS.
  virtual Status Delete(const std::string& path) = 0;
  // Calls visit for every entry of a directory ("." and ".." left out).
  // `dir` is a directory prefix as the programs hold it (empty for the
  // current directory). Fails with NotFound when the directory does not
  // exist.
  virtual Status ListDir(const std::string& dir, const ListVisitor& visit) = 0;
  // The same for the entries of `dir` whose names are `name` in any letter
  // case alone: a few of a directory of tens of thousands, found without
  // going through the others.
  virtual Status ListSpellings(const std::string& dir, std::string_view name,
                               const ListVisitor& visit) = 0;
  // Creates a directory. Fails when any entry of the name exists in any
  // case.
  virtual Status CreateDir(const std::string& path) = 0;
  // Removes an empty directory; fails when it holds anything.
  virtual Status DeleteDir(const std::string& path) = 0;
  // Gives `to` the owner, group and permission bits of `from`, as far as
  // the system allows, so that what a run makes beside the host's files
  // keeps their access for the host's other programs: a regular file those
  // of a file, a directory those of a directory. Where the owner cannot be
  // given, the group still is when this process may give it. Neither name
  // is followed through a link; what is changed is the entry opened, never
  // a name looked up again. Only a failure to examine `from` is reported;
  // the rest is best effort.
  virtual Status CopyOwnerAndMode(const std::string& from, const std::string& to) = 0;
  // Forces the directory's entries (renames, creations, deletions) to
  // stable storage. `dir` is a directory prefix as the programs hold it
  // (empty for the current directory).
  virtual Status SyncDir(const std::string& dir) = 0;
  // Takes an exclusive lock on an existing file or directory without
  // waiting; fails with Busy when another process holds it.
  virtual Status Lock(const std::string& path,
                      std::unique_ptr<FileLock>* lock) = 0;

  // The console of this process.
  virtual Console* console() = 0;

  // The Linux side of a failure about `path`, for a note beside the
  // console: the host path the name leads to (or would be made at) and
  // `reason`, and what the operator may have left unset or set wrong (a
  // drive letter without its mapping, a drive's directory that a lookup
  // found not there). No system call is made.
  virtual std::string LinuxSide(const std::string& path, std::string_view reason) {
    return path + ": " + std::string(reason);
  }

  // A start-up memory block of n bytes, zero-filled, or nullptr when the
  // request cannot be met.
  virtual std::unique_ptr<uint8_t[]> Allocate(size_t n) = 0;

  // The time now in seconds since 1970-01-01 00:00:00 UTC, as the system's
  // clock tells it (which nothing checks: it may be set wrong).
  virtual int64_t NowSeconds() = 0;

  // The user who started this program (its real user id), and that
  // account's name, or the id in decimal for a user without an account.
  virtual void InvokingUser(uint32_t* uid, std::string* name) = 0;

  // Creates, or empties, the file at `linux_path` for a report of the
  // program's own, as a shell's redirection would: a Linux path that the
  // operator gave on the command line, not a host's DOS path (no drive
  // mapping; links followed), made with the rights of the user who started
  // the program and the umask's mode; "-" is standard output, beside the
  // console's own writes. Called before the start-up reads a host, whose
  // identity the program may take on. Fails with a run-time error naming
  // the path.
  virtual Status OpenOutput(const std::string& linux_path, std::unique_ptr<File>* file) = 0;
};

// Makes `dir` a host directory (Env::WorkIn) for reading what lies there:
// should it be refused or not enterable, each call made there fails as a
// file that cannot be opened, with the reason, so that the caller tells it
// as it tells any such file.
inline void EnterHostDirectory(Env* env, const std::string& dir) {
  WorkingIdentity who;
  env->WorkIn(dir, &who).IgnoreError();
}

// An Env that passes every call on to another one, so that a platform that
// changes a few calls (one that injects faults, say) overrides just those.
class EnvWrapper : public Env {
 public:
  // `target` is not owned and must outlive the wrapper.
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  Status WorkIn(const std::string& dir, WorkingIdentity* who) override {
    return target_->WorkIn(dir, who);
  }
  Status GiveToDirectoryOwner(const std::string& path) override {
    return target_->GiveToDirectoryOwner(path);
  }
  bool IsRoot() override { return target_->IsRoot(); }
  Status WritersOf(const std::string& path, bool directory,
                   EntryWriters* writers) override {
    return target_->WritersOf(path, directory, writers);
  }
  Status ReadAs(uint32_t uid, uint32_t gid) override { return target_->ReadAs(uid, gid); }
  Status BecomeUser(uint32_t uid, uint32_t gid) override {
    return target_->BecomeUser(uid, gid);
  }
  bool GetVar(const std::string& name, std::string* value) override {
    return target_->GetVar(name, value);
  }
  Status GetCurrentDir(std::string* dir) override {
    return target_->GetCurrentDir(dir);
  }
  Status OpenReadWrite(const std::string& path,
                       std::unique_ptr<File>* file) override {
    return target_->OpenReadWrite(path, file);
  }
  Status OpenExclusive(const std::string& path, std::unique_ptr<File>* file,
                       ExclusiveUse* use) override {
    return target_->OpenExclusive(path, file, use);
  }
  Status CreateExclusive(const std::string& path, std::unique_ptr<File>* file,
                         ExclusiveUse* use) override {
    return target_->CreateExclusive(path, file, use);
  }
  Status HoldersOf(const std::string& path, FileHolders* holders) override {
    return target_->HoldersOf(path, holders);
  }
  Status Exchange(const std::string& a, const std::string& b) override {
    return target_->Exchange(a, b);
  }
  Status Identify(const std::string& path, FileFacts* facts) override {
    return target_->Identify(path, facts);
  }
  Status OpenRead(const std::string& path,
                  std::unique_ptr<File>* file) override {
    return target_->OpenRead(path, file);
  }
  Status Create(const std::string& path,
                std::unique_ptr<File>* file) override {
    return target_->Create(path, file);
  }
  Status Probe(const std::string& path, FileState* state) override {
    return target_->Probe(path, state);
  }
  Status ProbeExact(const std::string& path, FileState* state) override {
    return target_->ProbeExact(path, state);
  }
  Status RenameExact(const std::string& from, const std::string& to) override {
    return target_->RenameExact(from, to);
  }
  Status Delete(const std::string& path) override {
    return target_->Delete(path);
  }
  Status ListDir(const std::string& dir, const ListVisitor& visit) override {
    return target_->ListDir(dir, visit);
  }
  Status ListSpellings(const std::string& dir, std::string_view name,
                       const ListVisitor& visit) override {
    return target_->ListSpellings(dir, name, visit);
  }
  Status CreateDir(const std::string& path) override {
    return target_->CreateDir(path);
  }
  Status DeleteDir(const std::string& path) override {
    return target_->DeleteDir(path);
  }
  Status CopyOwnerAndMode(const std::string& from,
                          const std::string& to) override {
    return target_->CopyOwnerAndMode(from, to);
  }
  Status SyncDir(const std::string& dir) override {
    return target_->SyncDir(dir);
  }
  Status Lock(const std::string& path,
              std::unique_ptr<FileLock>* lock) override {
    return target_->Lock(path, lock);
  }
  Console* console() override { return target_->console(); }
  std::string LinuxSide(const std::string& path, std::string_view reason) override {
    return target_->LinuxSide(path, reason);
  }
  std::unique_ptr<uint8_t[]> Allocate(size_t n) override {
    return target_->Allocate(n);
  }
  int64_t NowSeconds() override { return target_->NowSeconds(); }
  void InvokingUser(uint32_t* uid, std::string* name) override {
    target_->InvokingUser(uid, name);
  }
  Status OpenOutput(const std::string& linux_path, std::unique_ptr<File>* file) override {
    return target_->OpenOutput(linux_path, file);
  }

 private:
  Env* target_;
};

}  // namespace orva

#endif  // ORVA_COMMON_ENV_H_
