// What a host directory holds, entry by entry, without following links: one
// type for every test that compares the files a run leaves.
#ifndef ORVA_TESTS_SUPPORT_TREE_SNAPSHOT_H_
#define ORVA_TESTS_SUPPORT_TREE_SNAPSHOT_H_

#include <map>
#include <string>

namespace orva::testing {

// Keyed by the path below the directory, with "/" between names ("DB",
// "DB/ORVA01.BBS"); each entry told the way the in-memory platform tells
// its own (MemoryEnv::Tree), so that a tree read from the disk and one held
// in memory compare:
//   "<dir>", "<fifo>", "<link>TARGET", "<other>",
//   "rw:BYTES" or "ro:BYTES" for a regular file its owner may write or not.
// Two trees compare equal when nothing was created, removed, renamed or
// rewritten (and, with TreeModes::kAll, nothing changed in mode).
using HostTree = std::map<std::string, std::string>;

// How much of an entry's permission bits a tree holds.
enum class TreeModes {
  kWritable,  // a file's "rw:" or "ro:" alone, as the in-memory platform has it
  kAll,       // before that, every entry's bits in octal: "0640 rw:BYTES", "0755 <dir>"
};

HostTree TreeOf(const std::string& host_dir,
                TreeModes modes = TreeModes::kWritable);

// The entries below `dir` ("DB"), keyed by their path below it.
HostTree Below(const HostTree& tree, const std::string& dir);
// The tree without `dir` and what is below it.
HostTree Outside(const HostTree& tree, const std::string& dir);

// The names whose entries differ, a line each ("gone: NAME", "new: NAME",
// "changed: NAME"); "" when the trees are equal. For failures that stay
// readable where the files are large.
std::string TreeDiff(const HostTree& before, const HostTree& after);

// The tree less the work files of runs that never began, which the next
// start keeps in a folder of ORVAnn.DEL of their own: each numbered folder
// that `reference` lacks and that holds nothing but .BAK and .DRP files
// (or nothing: a set-aside that a power cut cut short).
HostTree LessKeptWorkFiles(const HostTree& tree, const HostTree& reference);

// Every entry with all its permission bits: TreeOf(root, TreeModes::kAll).
HostTree SnapshotTree(const std::string& root);

// A run's record, whose time and users differ from run to run, stands in a
// host's tree as "rw:" (or "ro:") and this text, in its run's folder and at
// its work name alike; the record's own tests read the file whole.
inline constexpr char kRunRecordName[] = "run-record.txt";
inline constexpr char kRunRecordText[] = "<run record>";
// The runs file a run leaves in ORVAnn.DEL, as a tree holds it.
std::string RunsFileEntry(int highest, int latest);
// Whether a run record's text is whole: its first line and its last.
bool WholeRunRecord(const std::string& text);
// A tree (of the in-memory platform, say) with each run's record so (a
// record cut short stands out as such).
HostTree MaskRunRecords(HostTree tree);

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_TREE_SNAPSHOT_H_
