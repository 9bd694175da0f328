// A platform held in memory, for tests and fuzz harnesses: drives of
// directories, files, FIFOs and links under the DOS rules of the POSIX
// platform (names matched without regard to ASCII case, the exact spelling
// first, then the first variant in byte order; a rename never replaces; a
// read-only file is neither written nor deleted), a console over strings,
// and start-up memory that can be refused. Nothing touches the disk.
//
// It also stands for a disk under a power cut. Once Track() is called it
// keeps, per file, the content its last Sync made durable and the writes
// since, and every change to a directory (an entry added, removed or
// renamed) with the directories not yet flushed since. A change is durable
// once every directory it touches has been flushed. PowerCuts() lists
// states a power cut may leave: the changes that are not durable all lost,
// all kept, an in-order prefix of them kept, or one lost while the later
// ones persist; files back at their durable content, as written, or torn
// (part of what was written since). A rename is one change, kept or lost
// whole, as every Linux file system with a journal keeps it.
#ifndef ORVA_TESTS_SUPPORT_MEMORY_ENV_H_
#define ORVA_TESTS_SUPPORT_MEMORY_ENV_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/env.h"
#include "tests/support/string_console.h"
#include "tests/support/tree_snapshot.h"

namespace orva::testing {

class MemoryEnv final : public Env {
 public:
  MemoryEnv();

  // The environment and console of the program under test. Paths without
  // a drive letter are on drive C:; `cwd` is a DOS directory path.
  std::map<std::string, std::string> vars;
  std::string cwd = "C:\\";
  StringConsole memory_console;
  // The start-up memory request that is refused (1 = the first); 0 for
  // none. Requests are counted in `allocations`.
  int refuse_allocation = 0;
  int allocations = 0;

  // Files that other processes have open, by a DOS path that leads to each
  // (as a lookup means it), with who holds it: OpenExclusive is Busy for
  // such a file, and HoldersOf tells them.
  std::map<std::string, FileHolders> held_elsewhere;

  // A rename of the names as a lookup means them (in any case), which no
  // program makes: for fixtures, with the power-cut model like every change.
  Status Rename(const std::string& from, const std::string& to);

  // Fixtures, made outside every model of faults and power; directories on
  // the way are made as needed. `state` kReadOnly makes a read-only file,
  // kNotRegular a directory. A file put over a file keeps its node.
  void Put(const std::string& path, std::string bytes,
           FileState state = FileState::kPresent);
  void PutDir(const std::string& path);
  void PutFifo(const std::string& path);
  // `target` is taken relative to the link's directory, as a host link's.
  void PutLink(const std::string& path, const std::string& target);
  // Copies a host directory tree (files and their read-only bit,
  // directories, FIFOs, links) to a DOS directory; false when it cannot be
  // read.
  bool ImportHostTree(const std::string& host_dir, const std::string& dos_dir);

  // Every entry below a DOS directory ("" for every drive), keyed by its
  // path below it with "/" between names, as "<dir>", "<fifo>",
  // "<link>TARGET", or "rw:" / "ro:" and a file's bytes.
  HostTree Tree(const std::string& dos_dir = "") const;

  // The power-cut model, from now on. What is on the platform now counts as
  // durable; a platform already tracked goes on as it is.
  void Track();
  bool tracking() const { return tracking_; }
  // Makes the n-th flush (Sync or SyncDir, 1 = the next) leave everything
  // as it was, so that a test can show what that flush is for.
  void SkipFlush(int n) { skip_flush_ = flushes_ + n; }
  int flushes() const { return flushes_; }

  // What a power cut may leave (see above). `limit` bounds the number of
  // states for each kind of loss, spreading the choices evenly.
  struct Cut {
    std::vector<bool> keep;  // for each change that is not durable
    enum class Files { kDurable, kWritten, kTorn } files = Files::kDurable;
    std::string label;
  };
  std::vector<Cut> PowerCuts(size_t limit = 12) const;
  // A fresh platform holding the disk as the cut leaves it (no tracking,
  // the same variables and directory, an empty console).
  std::unique_ptr<MemoryEnv> AfterPowerCut(const Cut& cut) const;

  // Env
  // A platform of one user: every entry is that user's, no one else may
  // write it, and there is no other user to become.
  bool IsRoot() override { return false; }
  Status WritersOf(const std::string& path, bool directory,
                   EntryWriters* writers) override;
  Status ReadAs(uint32_t, uint32_t) override { return Status::OK(); }
  // Every directory is worked in as the platform's one user; nothing is
  // root's to hand over.
  Status WorkIn(const std::string& dir, WorkingIdentity* who) override;
  Status GiveToDirectoryOwner(const std::string&) override { return Status::OK(); }
  // Held as OpenExclusive holds a file, but without a lease, as the
  // platforms that keep none.
  Status CreateExclusive(const std::string& path, std::unique_ptr<File>* file,
                         ExclusiveUse* use) override;
  Status Exchange(const std::string& a, const std::string& b) override;
  Status BecomeUser(uint32_t, uint32_t) override { return Status::OK(); }
  bool GetVar(const std::string& name, std::string* value) override;
  Status GetCurrentDir(std::string* dir) override;
  Status OpenReadWrite(const std::string& path,
                       std::unique_ptr<File>* file) override;
  Status OpenRead(const std::string& path,
                  std::unique_ptr<File>* file) override;
  // The lease is granted but for a file held_elsewhere.
  Status OpenExclusive(const std::string& path, std::unique_ptr<File>* file,
                       ExclusiveUse* use) override;
  Status Identify(const std::string& path, FileFacts* facts) override;
  // Those held_elsewhere give for the file; none for any other.
  Status HoldersOf(const std::string& path, FileHolders* holders) override;

  Status Create(const std::string& path,
                std::unique_ptr<File>* file) override;
  Status Probe(const std::string& path, FileState* state) override;
  Status ProbeExact(const std::string& path, FileState* state) override;
  Status RenameExact(const std::string& from, const std::string& to) override;
  Status Delete(const std::string& path) override;
  Status ListDir(const std::string& dir, const ListVisitor& visit) override;
  Status ListSpellings(const std::string& dir, std::string_view name,
                       const ListVisitor& visit) override;
  Status CreateDir(const std::string& path) override;
  Status DeleteDir(const std::string& path) override;
  Status CopyOwnerAndMode(const std::string& from,
                          const std::string& to) override;
  Status SyncDir(const std::string& dir) override;
  Status Lock(const std::string& path,
              std::unique_ptr<FileLock>* lock) override;
  Console* console() override { return &memory_console; }
  std::unique_ptr<uint8_t[]> Allocate(size_t n) override;

  // For the files of this platform.
  void Write(int node, uint64_t offset, const uint8_t* buf, size_t n);
  void Truncate(int node, uint64_t size);
  FileFacts FactsOf(int node) const;
  void SyncFile(int node);
  const std::string& Data(int node) const { return nodes_[node].data; }

  // The platform's clock stands still at `now_seconds` (Env::NowSeconds),
  // so that what a run records of its time is known.
  int64_t now_seconds = 0;
  int64_t NowSeconds() override { return now_seconds; }
  // Who the program was started by, as a run records it.
  uint32_t user_uid = 0;
  std::string user_name = "root";
  void InvokingUser(uint32_t* uid, std::string* name) override {
    *uid = user_uid;
    *name = user_name;
  }
  // What the program wrote to each output it opened (Env::OpenOutput), by
  // the path it was given ("-" for standard output).
  std::map<std::string, std::string> outputs;
  Status OpenOutput(const std::string& linux_path, std::unique_ptr<File>* file) override;

 private:
  enum class Kind { kFile, kDir, kFifo, kLink };
  struct FileWrite {
    uint64_t offset;
    std::string bytes;
    bool truncate;  // cuts the file to `offset` bytes; bytes unused
  };
  struct Node {
    Kind kind = Kind::kFile;
    bool read_only = false;
    std::string data;                     // a file's bytes
    std::map<std::string, int> entries;   // a directory's, by exact name
    std::string target;                   // a link's
    // When it was made and last written, on the platform's own clock,
    // which ticks at every making and writing.
    int64_t created = 0;
    int64_t modified = 0;
    // With tracking: a file's durable bytes and its writes since.
    std::string durable;
    std::vector<FileWrite> unsynced;
  };
  struct DirWrite {
    int dir;
    std::string name;
    int node;  // -1: the entry is removed
  };
  struct Change {
    std::vector<DirWrite> writes;
    std::set<int> unflushed;  // directories not flushed since
  };
  // A path taken apart: the directory that holds its last component (or
  // -1 when one on the way is missing), that component, and the entry's
  // spelling on disk (empty when absent).
  struct Found {
    int dir = -1;
    std::string name;     // as asked
    std::string on_disk;  // "" when absent
    int node = -1;
  };

  int NewNode(Kind kind);
  // Who held_elsewhere has the file of this node open; nullptr for none.
  const FileHolders* HeldElsewhere(int node) const;
  int DriveRoot(char letter);
  Status Find(const std::string& path, bool exact, Found* f) const;
  // The directory a DOS directory text names, or -1.
  int FindDir(const std::string& text) const;
  // Follows links from `node` (found in directory `dir`); -1 when a link
  // dangles or loops.
  int Follow(int dir, int node) const;
  FileState StateOf(const Found& f) const;
  Status OpenExisting(const std::string& path, bool need_write,
                      std::unique_ptr<File>* file);
  // Rename and RenameExact: the names as a lookup means them, or exactly.
  Status RenameIn(const std::string& from, const std::string& to, bool exact);
  void SetEntry(int dir, const std::string& name, int node, Change* change);
  void Record(Change change);
  int MakePath(const std::string& dos_dir);
  void Flush() { ++flushes_; }
  bool FlushSkipped() const { return flushes_ == skip_flush_; }
  void DescribeTree(int dir, const std::string& prefix,
                    std::map<std::string, std::string>* out) const;

  std::vector<Node> nodes_;
  int64_t clock_ = 0;
  std::map<char, int> drives_;
  bool tracking_ = false;
  std::map<int, std::map<std::string, int>> tracked_entries_;  // at Track()
  std::vector<Change> changes_;
  int flushes_ = 0;
  int skip_flush_ = -1;
};

// A read-only file over a string it does not own, for readers that take a
// File.
class StringFile final : public File {
 public:
  StringFile(std::string path, const std::string* bytes)
      : File(std::move(path)), bytes_(bytes) {}
  Status Read(uint8_t* buf, size_t n, size_t* got) override;
  Status Write(const uint8_t*, size_t) override;
  Status Size(uint64_t* size) override;
  Status Seek(uint64_t offset) override;
  Status Sync() override { return Status::OK(); }
  Status Close() override;
  // A string has no owner or mode to give.
  Status CopyAttributesTo(File*) override {
    return Status::Runtime(rte::kAccessDenied, "no attributes", path());
  }

 private:
  const std::string* bytes_;
  size_t pos_ = 0;
  bool closed_ = false;
};

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_MEMORY_ENV_H_
