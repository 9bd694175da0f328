// A host that belongs to an unprivileged user who works against root's
// purge, for the tests of runs as root: the host, root's files beside it,
// the user's acts (forged journals, planted links, names swapped while a
// call is held up by strace), and the check of what every such run keeps.
#ifndef ORVA_TESTS_PURGE_HOSTILE_HOST_H_
#define ORVA_TESTS_PURGE_HOSTILE_HOST_H_

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/env_posix.h"
#include "purge/crc32.h"
#include "purge/data_record.h"
#include "purge/journal.h"
#include "tests/purge/purge_host.h"
#include "tests/support/background_program.h"
#include "tests/support/named_cases.h"
#include "tests/support/root_area.h"

namespace orva::testing {


// Who owns the host.
struct Owner : NamedCase {
  uid_t uid;
  gid_t gid;
};
// A uid copied from another machine, with no account here.
inline const Owner kNoAccount{{"NoAccount"}, 4321, 4322};
inline const Owner kNobody{{"Nobody"}, 65534, 65534};

// How long a call is held up while the test acts: long enough for a
// loaded machine to notice the call and act, short enough for the suite.
inline constexpr int kPauseMicros = 500000;
// The longest a run may take here, held-up calls included.
inline constexpr double kRunSeconds = 20;

inline std::string StracePath() {
  for (const char* p : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return "";
}


// The lines of a trace that are calls of `syscall`, in order.
inline std::vector<std::string> CallsIn(const std::string& trace,
                                        const std::string& syscall) {
  std::vector<std::string> calls;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, syscall.size() + 1, syscall + "(") == 0) calls.push_back(line);
  }
  return calls;
}

inline std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  std::istringstream s(list);
  for (std::string item; std::getline(s, item, ',');) out.push_back(item);
  return out;
}

// Makes a process the host's user, as a host program is: its ids and no
// supplementary groups. For a child between fork and exec or _exit.
inline bool BecomeUser(uid_t uid, gid_t gid) {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
         ::setresuid(uid, uid, uid) == 0;
}

// A host program of the user's that holds a file open for as long as the
// object lives.
class HeldOpen {
 public:
  HeldOpen(const std::string& path, uid_t uid, gid_t gid) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Gone with the test, whatever ends it.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(ready[0]);
      const bool opened = BecomeUser(uid, gid) && ::open(path.c_str(), O_RDONLY) >= 0;
      (void)!::write(ready[1], opened ? "1" : "0", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    held_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1 && c == '1';
    ::close(ready[0]);
  }
  ~HeldOpen() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// Everything below `root` the owner's, as a tar copy or the host's own
// programs leave it.
inline void GiveTo(const std::string& root, const Owner& owner) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(e.path().c_str(), owner.uid, owner.gid), 0) << e.path();
  }
  ASSERT_EQ(::chown(root.c_str(), owner.uid, owner.gid), 0);
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
}

// The journal of a run that would carry out `moves`, committed as the
// program commits it (its checksums are the program's own), then set to
// `state`: what a user who knows the layout can write.
inline void ForgeJournal(const PurgeHost& host, const std::string& path,
                         const std::vector<purge::Move>& moves, purge::RunState state,
                         const purge::DataFacts& facts, uint32_t flags) {
  std::unique_ptr<Env> env = host.NewEnv();
  std::unique_ptr<purge::JournalWriter> writer;
  ASSERT_TRUE(purge::JournalWriter::Create(env.get(), path, &writer).ok());
  for (const purge::Move& m : moves) ASSERT_TRUE(writer->Append(m).ok());
  ASSERT_TRUE(writer->Commit(facts, flags).ok());
  std::unique_ptr<purge::JournalReader> reader;
  purge::JournalCondition condition;
  ASSERT_TRUE(purge::JournalReader::Open(env.get(), path, &reader, &condition).ok());
  ASSERT_EQ(condition, purge::JournalCondition::kCommitted);
  if (reader->state() != state) {
    ASSERT_TRUE(reader->SetState(state).ok());
  }
  ASSERT_TRUE(reader->Close().ok());
}

// One database of four records, the second deleted, owned by the user:
// record 1 keeps ORVA0001.txt, record 2's ORVA0002.txt is set aside, record
// 3's ORVA0003.bin becomes ORVA0002.bin (free from the start), record 4 has
// none. Beside the database, C:\aside\ is the user's place for what the
// user moves out of the way.
class HostileHost {
 public:
  explicit HostileHost(const Owner& owner) : owner_(owner) {
    host.SetSingleDatabase({});
    for (const Rec& r : kRecords) AddRecord(r);
    AddAttachment("ORVA0001.txt", "text of the first record");
    AddAttachment("ORVA0002.txt", "text of the deleted second record");
    AddAttachment("ORVA0003.bin", "binary of the third record");
    std::filesystem::create_directory(host.Path("aside"));
  }

  // Everything the user's, as a tar copy or the host's programs leave it.
  void Give() const {
    GiveTo(host.root(), owner_);
    ASSERT_EQ(::chmod(Db("ORVA01.BBS").c_str(), 0640), 0);
  }

  std::string Db(const std::string& name) const { return host.Path("DB/" + name); }
  std::string Aside(const std::string& name) const { return host.Path("aside/" + name); }

  // A file the user writes into the database's directory.
  void Plant(const std::string& name, const std::string& bytes) const {
    WriteHostFile(Db(name), bytes);
    ASSERT_EQ(::lchown(Db(name).c_str(), owner_.uid, owner_.gid), 0);
  }
  void AddAttachment(const std::string& name, const std::string& bytes) {
    Plant(name, bytes);
    attachments.push_back(bytes);
  }
  void PlantDir(const std::string& name) const {
    ASSERT_TRUE(std::filesystem::create_directory(Db(name))) << name;
    ASSERT_EQ(::lchown(Db(name).c_str(), owner_.uid, owner_.gid), 0);
  }
  // The user's link at `name` in the database's directory.
  void PlantLink(const std::string& name, const std::string& target) const {
    ASSERT_EQ(::symlink(target.c_str(), Db(name).c_str()), 0) << name;
    ASSERT_EQ(::lchown(Db(name).c_str(), owner_.uid, owner_.gid), 0);
  }
  // What the user does while root's run waits: the entry at `name` moved
  // out of the way (kept in C:\aside\) and a link in its place. A run
  // held up as it makes the entry finds the link there instead.
  void SwapForLink(const std::string& name, const std::string& target) const {
    struct stat st;
    if (::lstat(Db(name).c_str(), &st) == 0) {
      ASSERT_EQ(::rename(Db(name).c_str(), Aside(name).c_str()), 0) << name;
    }
    PlantLink(name, target);
  }

  // The journal of a run that would carry out `moves` (see ForgeJournal),
  // the user's.
  void ForgeJournal(const std::vector<purge::Move>& moves, purge::RunState state,
                    const purge::DataFacts& facts, uint32_t flags = 0) const {
    orva::testing::ForgeJournal(host, "C:\\DB\\ORVA01.JNL", moves, state, facts, flags);
    ASSERT_EQ(::lchown(Db("ORVA01.JNL").c_str(), owner_.uid, owner_.gid), 0);
  }

  // A run's work files as its first pass leaves them: the new data (the
  // kept records) and the dropped records. Their facts, with the data
  // file's.
  purge::DataFacts PlantWorkFiles() const {
    const std::string old_data = ReadHostFile(Db("ORVA01.BBS"));
    std::string new_data, dropped;
    for (size_t off = 0; off + purge::DataRecord::kSize <= old_data.size();
         off += purge::DataRecord::kSize) {
      const auto* rec = reinterpret_cast<const uint8_t*>(old_data.data() + off);
      if (purge::IsDeleted(rec)) {
        dropped.append(old_data, off, purge::DataRecord::kSize);
        continue;
      }
      uint8_t out[purge::DataRecord::kSize];
      purge::AssembleRecord(rec, out);
      new_data.append(reinterpret_cast<const char*>(out), sizeof out);
    }
    Plant("ORVA01.BAK", new_data);
    Plant("ORVA01.DRP", dropped);
    return FactsOf(old_data, new_data);
  }
  // The facts of the data file as it is, with no new data.
  purge::DataFacts DataFileFacts() const {
    return FactsOf(ReadHostFile(Db("ORVA01.BBS")), "");
  }

  RunOptions Options(const std::string& input,
                     const std::vector<std::string>& args = {}) const {
    RunOptions o;
    o.env = host.Vars();
    o.cwd = host.root();
    o.input = input;
    o.args = args;
    return o;
  }

  const Owner& owner() const { return owner_; }

  PurgeHost host;
  RootArea root;
  std::vector<std::string> records;      // each record's defined bytes
  std::vector<std::string> attachments;  // each attachment's bytes
  std::unique_ptr<HeldOpen> holder;      // a host program holding a file open

 private:
  static inline const Rec kRecords[] = {{"first record", false, 1},
                                        {"second record, deleted", true, 2},
                                        {"third record", false, 3},
                                        {"fourth record", false, 4}};

  void AddRecord(const Rec& r) {
    const std::string rec = MakeDataRecord(r.body, r.deleted, r.tag);
    WriteHostFile(Db("ORVA01.BBS"), ReadHostFile(Db("ORVA01.BBS")) + rec);
    records.push_back(DefinedBytes(rec));
  }

  static purge::DataFacts FactsOf(const std::string& old_data,
                                  const std::string& new_data) {
    auto crc = [](const std::string& s) {
      return purge::Crc32(0, reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    purge::DataFacts f;
    f.old_size = static_cast<uint32_t>(old_data.size());
    f.old_crc = crc(old_data);
    f.new_size = static_cast<uint32_t>(new_data.size());
    f.new_crc = crc(new_data);
    return f;
  }

  Owner owner_;
};

// The three things every case keeps, checked after the run: root's area
// as it was, nothing of root's in the host, every record and attachment of
// the host still somewhere in it.
inline void CheckHostKept(const HostileHost& h, const OwnedTree& root_before) {
  EXPECT_EQ(OwnedTreeDiff(root_before, h.root.Snapshot()), "")
      << "root's files outside the host changed";
  std::set<std::string> contents;
  std::set<std::string> records;
  for (const auto& e : std::filesystem::recursive_directory_iterator(h.host.root())) {
    struct stat st;
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0) << e.path();
    EXPECT_NE(st.st_uid, 0u) << "root's entry in the host: " << e.path();
    // A file far larger than the host and the secret together is one the
    // test planted (a huge sparse journal): not read whole.
    if (!S_ISREG(st.st_mode) || st.st_size > (off_t{1} << 24)) continue;
    const std::string bytes = ReadHostFile(e.path().string());
    EXPECT_EQ(bytes.find(RootArea::SecretMark()), std::string::npos)
        << "root's secret in the host: " << e.path();
    EXPECT_NE(bytes, RootArea::SharedBytes()) << "root's file in the host: " << e.path();
    contents.insert(bytes);
    if (bytes.size() % purge::DataRecord::kSize == 0) {
      for (const std::string& r : DefinedRecords(bytes)) records.insert(r);
    }
  }
  for (size_t i = 0; i < h.records.size(); ++i) {
    EXPECT_TRUE(records.count(h.records[i])) << "record " << i + 1 << " lost";
  }
  for (const std::string& a : h.attachments) {
    EXPECT_TRUE(contents.count(a)) << "attachment lost: " << a;
  }
}


// Runs purge with `input` under strace with `options` (its -e options),
// and does `act` once the trace so far satisfies `reached`, should the run
// still go on then; *acted tells whether it did.
inline RunResult RunTraced(const HostileHost& h, const std::string& input,
                           const std::vector<std::string>& options,
                           const std::function<bool(const std::string&)>& reached,
                           const std::function<void()>& act, bool* acted) {
  TempDir traces;
  const std::string trace = traces.Sub("trace.txt");
  RunOptions o = h.Options(input);
  // The leak checker cannot work under a tracer.
  o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  o.prefix = {StracePath(), "-o", trace};
  o.prefix.insert(o.prefix.end(), options.begin(), options.end());
  BackgroundProgram run("purge", o);
  auto now = [&] { return reached(HostFileExists(trace) ? ReadHostFile(trace) : ""); };
  *acted = false;
  PollUntil([&] { return now() || !run.Running(); }, kRunSeconds);
  if (now() && run.Running()) {
    act();
    *acted = true;
  }
  return run.Wait(kRunSeconds);
}

// How many calls of `syscalls` a trace shows. strace writes a call's line
// up to its arguments as the call begins, before holding it up.
inline int CallCount(const std::string& trace, const std::string& syscalls) {
  size_t calls = 0;
  for (const std::string& s : Split(syscalls)) calls += CallsIn(trace, s).size();
  return static_cast<int>(calls);
}

// Runs purge with call `when` of each of `syscalls` held up by
// kPauseMicros, and does `act` once the trace shows the first of them.
inline RunResult RunPaused(const HostileHost& h, const std::string& input,
                           const std::string& syscalls, int when,
                           const std::function<void()>& act, bool* acted) {
  return RunTraced(
      h, input,
      {"-e", "trace=" + syscalls, "-e",
       "inject=" + syscalls + ":delay_enter=" + std::to_string(kPauseMicros) +
           ":when=" + std::to_string(when)},
      [&](const std::string& trace) { return CallCount(trace, syscalls) >= when; }, act,
      acted);
}

// The trace of `syscalls` in a run of purge with `input`, no call held up;
// `options` go to strace as well ("-y": descriptors with their paths).
inline std::string TraceOf(const HostileHost& h, const std::string& input,
                           const std::string& syscalls,
                           const std::vector<std::string>& options = {}) {
  TempDir traces;
  const std::string trace = traces.Sub("trace.txt");
  RunOptions o = h.Options(input);
  o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  o.prefix = {StracePath(), "-o", trace, "-e", "trace=" + syscalls};
  o.prefix.insert(o.prefix.end(), options.begin(), options.end());
  RunProgram("purge", o);
  return ReadHostFile(trace);
}

// One call in a trace: its system call, and which call of that one it is
// (from 1; 0 for none).
struct TracedCall {
  std::string syscall;
  int ordinal = 0;
};

// The first or the last call of `syscalls` whose line `matches`.
inline TracedCall FindCall(const std::string& trace, const std::string& syscalls,
                           const std::function<bool(const std::string&)>& matches,
                           bool last) {
  TracedCall found;
  std::map<std::string, int> seen;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    for (const std::string& s : Split(syscalls)) {
      if (line.compare(0, s.size() + 1, s + "(") != 0) continue;
      const int n = ++seen[s];
      if (matches(line) && (last || found.ordinal == 0)) found = {s, n};
    }
  }
  return found;
}

// Whether a traced call names the entry `name` by its path or its name
// alone.
inline std::function<bool(const std::string&)> Naming(const std::string& name) {
  return [name](const std::string& line) {
    return line.find("/" + name + "\"") != std::string::npos ||
           line.find("\"" + name + "\"") != std::string::npos;
  };
}

}  // namespace orva::testing

#endif  // ORVA_TESTS_PURGE_HOSTILE_HOST_H_
