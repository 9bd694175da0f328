// Root runs purge in a database directory that belongs to an unprivileged
// user, and that user acts against it: before the run (forged journals,
// links where the run's files and folders go) and during it (names swapped
// for links while a chosen call is held up by strace). Whatever the user
// does, nothing outside the host changes, nothing of root's comes into it,
// and no record or attachment of the host is lost.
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
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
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
namespace {

using purge::Move;
using purge::RunState;

// Who owns the host.
struct Owner : NamedCase {
  uid_t uid;
  gid_t gid;
};
// A uid copied from another machine, with no account here.
const Owner kNoAccount{{"NoAccount"}, 4321, 4322};
const Owner kNobody{{"Nobody"}, 65534, 65534};

// How long a call is held up while the test acts: long enough for a
// loaded machine to notice the call and act, short enough for the suite.
constexpr int kPauseMicros = 500000;
// The longest a run may take here, held-up calls included.
constexpr double kRunSeconds = 20;

std::string StracePath() {
  for (const char* p : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return "";
}

std::string NoRecoveryLine() {
  return "C:\\DB\\ORVA01.JNL" + Sjis(" から復旧できません") + "\n";
}
std::string FinishedLine() {
  return "C:\\DB\\ORVA01.BBS" + Sjis(" の中断された処理を完了しました") + "\n";
}

// The lines of a trace that are calls of `syscall`, in order.
std::vector<std::string> CallsIn(const std::string& trace, const std::string& syscall) {
  std::vector<std::string> calls;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, syscall.size() + 1, syscall + "(") == 0) calls.push_back(line);
  }
  return calls;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  std::istringstream s(list);
  for (std::string item; std::getline(s, item, ',');) out.push_back(item);
  return out;
}

// Makes a process the host's user, as a host program is: its ids and no
// supplementary groups. For a child between fork and exec or _exit.
bool BecomeUser(uid_t uid, gid_t gid) {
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
void GiveTo(const std::string& root, const Owner& owner) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(e.path().c_str(), owner.uid, owner.gid), 0) << e.path();
  }
  ASSERT_EQ(::chown(root.c_str(), owner.uid, owner.gid), 0);
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
}

// The journal of a run that would carry out `moves`, committed as the
// program commits it (its checksums are the program's own), then set to
// `state`: what a user who knows the layout can write.
void ForgeJournal(const PurgeHost& host, const std::string& path,
                  const std::vector<Move>& moves, RunState state,
                  const purge::DataFacts& facts, uint32_t flags) {
  std::unique_ptr<Env> env = host.NewEnv();
  std::unique_ptr<purge::JournalWriter> writer;
  ASSERT_TRUE(purge::JournalWriter::Create(env.get(), path, &writer).ok());
  for (const Move& m : moves) ASSERT_TRUE(writer->Append(m).ok());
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
  void ForgeJournal(const std::vector<Move>& moves, RunState state,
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
void CheckHostKept(const HostileHost& h, const OwnedTree& root_before) {
  EXPECT_EQ(OwnedTreeDiff(root_before, h.root.Snapshot()), "")
      << "root's files outside the host changed";
  std::set<std::string> contents;
  std::set<std::string> records;
  const OwnedTree tree = OwnedTreeOf(h.host.root());
  for (const auto& e : std::filesystem::recursive_directory_iterator(h.host.root())) {
    struct stat st;
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0) << e.path();
    EXPECT_NE(st.st_uid, 0u) << "root's entry in the host: " << e.path();
    if (!S_ISREG(st.st_mode)) continue;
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

// Where the test acts while root's run is held up: at the first call of
// any of `syscalls`, or, with `name`, at the last call of the first of them
// that names it in a run the same case makes without the test acting.
struct PausePoint {
  std::string syscalls;  // "" for no pause
  std::string name;
};

// Runs purge under strace with the chosen call of the chosen kind held up
// by kPauseMicros, and does `act` once the trace shows that call. *acted
// tells whether the run made it at all.
RunResult RunPaused(const HostileHost& h, const std::string& input,
                    const std::string& syscalls, int when,
                    const std::function<void()>& act, bool* acted) {
  TempDir traces;
  const std::string trace = traces.Sub("trace.txt");
  RunOptions o = h.Options(input);
  // The leak checker cannot work under a tracer.
  o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  o.prefix = {StracePath(), "-o", trace, "-e", "trace=" + syscalls, "-e",
              "inject=" + syscalls + ":delay_enter=" + std::to_string(kPauseMicros) +
                  ":when=" + std::to_string(when)};
  BackgroundProgram run("purge", o);
  // strace writes a call's line up to its arguments as the call begins,
  // before holding it up.
  auto reached = [&] {
    size_t calls = 0;
    const std::string text = HostFileExists(trace) ? ReadHostFile(trace) : "";
    for (const std::string& s : Split(syscalls)) calls += CallsIn(text, s).size();
    return static_cast<int>(calls) >= when;
  };
  *acted = false;
  PollUntil([&] { return reached() || !run.Running(); }, kRunSeconds);
  if (reached() && run.Running()) {
    act();
    *acted = true;
  }
  return run.Wait(kRunSeconds);
}

// Which call of `syscall` is the last one naming `name` in a run of purge
// with that input, traced; 0 when none does.
int LastCallNaming(const HostileHost& h, const std::string& input,
                   const std::string& syscall, const std::string& name) {
  TempDir traces;
  const std::string trace = traces.Sub("trace.txt");
  RunOptions o = h.Options(input);
  o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  o.prefix = {StracePath(), "-o", trace, "-e", "trace=" + syscall};
  RunProgram("purge", o);
  const std::vector<std::string> calls = CallsIn(ReadHostFile(trace), syscall);
  for (size_t i = calls.size(); i > 0; --i) {
    if (calls[i - 1].find(name + "\"") != std::string::npos) return static_cast<int>(i);
  }
  return 0;
}

// Root's purge of database 1 killed at call `when` of `syscall`, leaving
// an interrupted run.
void KillRootRunAt(const HostileHost& h, const std::string& syscall, int when) {
  RunOptions o = h.Options("1\n");
  o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  o.prefix = {StracePath(), "-o", "/dev/null", "-e", "trace=" + syscall, "-e",
              "inject=" + syscall + ":signal=KILL:when=" + std::to_string(when)};
  RunProgram("purge", o);
  ASSERT_TRUE(HostFileExists(h.Db("ORVA01.JNL"))) << "no interrupted run left";
}

// Root's purge killed as it opens its new data to copy it into the data
// file: the journal says the commit has begun, the data file still holds
// the old data.
void LeaveRunInCommit(const HostileHost& h) {
  int when = 0;
  {
    HostileHost probe(h.owner());
    probe.Give();
    when = LastCallNaming(probe, "1\n", "openat", "ORVA01.BAK");
  }
  ASSERT_GT(when, 0);
  KillRootRunAt(h, "openat", when);
}

enum class Outcome {
  kRefused,    // exit 1, the refusal line on standard output, no run-time error
  kFails,      // any exit but 0
  kAny,        // only what every case keeps
  kRecovered,  // exit 0, the interrupted run finished
};

struct HostileCase : NamedCase {
  // What the user has done before root's run (the host is built and the
  // user's).
  std::function<void(HostileHost*)> before;
  std::string input;  // root's answers
  PausePoint pause;
  // What the user does while root's run waits at the pause.
  std::function<void(HostileHost*)> meanwhile;
  Outcome outcome;
};

class HostileHostTest
    : public ::testing::TestWithParam<std::tuple<HostileCase, Owner>> {};

TEST_P(HostileHostTest, NothingOutsideTheHostIsTouched) {
  const auto& [c, owner] = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the runs are root's";
  if (!c.pause.syscalls.empty() && StracePath().empty()) {
    GTEST_SKIP() << "strace is not installed";
  }
  // Which call to wait at, from a run of the same case with no one acting.
  int when = 1;
  if (!c.pause.name.empty()) {
    HostileHost probe(owner);
    probe.Give();
    c.before(&probe);
    if (HasFatalFailure()) return;
    when = LastCallNaming(probe, c.input, Split(c.pause.syscalls)[0], c.pause.name);
    probe.holder.reset();
    ASSERT_GT(when, 0) << "no call names " << c.pause.name;
  }
  HostileHost h(owner);
  h.Give();
  c.before(&h);
  if (HasFatalFailure()) return;
  const OwnedTree root_before = h.root.Snapshot();
  RunResult r;
  if (c.pause.syscalls.empty()) {
    r = RunProgram("purge", h.Options(c.input));
  } else {
    const std::string syscalls =
        c.pause.name.empty() ? c.pause.syscalls : Split(c.pause.syscalls)[0];
    bool acted = false;
    r = RunPaused(h, c.input, syscalls, when, [&] { c.meanwhile(&h); }, &acted);
    // A run that no longer makes the call leaves nothing to act at.
    RecordProperty("acted", acted ? "yes" : "no");
    std::printf("acted while held up: %s\n", acted ? "yes" : "no");
  }
  h.holder.reset();
  SCOPED_TRACE("stdout:\n" + r.out + "stderr:\n" + r.err);
  EXPECT_EQ(r.signal, 0) << "ended by a signal";
  switch (c.outcome) {
    case Outcome::kRefused:
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_NE(r.out.find(NoRecoveryLine()), std::string::npos);
      EXPECT_EQ(r.out.find("Runtime error"), std::string::npos);
      break;
    case Outcome::kFails:
      EXPECT_NE(r.exit_code, 0);
      break;
    case Outcome::kAny:
      break;
    case Outcome::kRecovered:
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), FinishedLine());
      break;
  }
  CheckHostKept(h, root_before);
}

// The moves a run of this host plans, with folder 1 as the run's folder.
std::vector<Move> PlannedMoves() {
  Move set_aside;
  set_aside.kind = Move::Kind::kSetAside;
  set_aside.old_number = 2;
  set_aside.target = 1;
  Move moved;
  moved.kind = Move::Kind::kMoved;
  moved.attachment = purge::AttachmentKind::kBin;
  moved.old_number = 3;
  moved.target = 2;
  return {set_aside, moved, Move::Dropped(1)};
}

// A move of an attachment of record `old_number` to the name of record 3.
Move MoveFrom(uint16_t old_number) {
  Move m;
  m.kind = Move::Kind::kMoved;
  m.old_number = old_number;
  m.target = 3;
  return m;
}

const HostileCase kCases[] = {
    // A phase-A journal the user wrote, and the set-aside folder's name a
    // link to root's directory: recovery would make its folder there.
    {{"ForgedJournalSetAsideFolderIsALink"},
     [](HostileHost* h) {
       const purge::DataFacts facts = h->PlantWorkFiles();
       h->ForgeJournal(PlannedMoves(), RunState::kPhaseA, facts);
       h->PlantLink("ORVA01.DEL", h->root.private_dir());
     },
     "\n", {}, nullptr, Outcome::kRefused},
    // A journal being undone, whose run folder is a link to root's
    // directory: taking the set-aside file back would bring root's file of
    // that name into the host.
    {{"UndoneJournalRunFolderIsALink"},
     [](HostileHost* h) {
       ASSERT_EQ(::rename(h->Db("ORVA0002.txt").c_str(), h->Aside("ORVA0002.txt").c_str()), 0);
       h->PlantDir("ORVA01.DEL");
       h->PlantLink("ORVA01.DEL/0001", h->root.private_dir());
       h->ForgeJournal({PlannedMoves()[0]}, RunState::kUndoA, h->DataFileFacts());
     },
     "\n", {}, nullptr, Outcome::kFails},
    // An earlier run's folder, swapped for a link to root's directory as
    // the run makes its own folder in it.
    {{"SetAsideFolderSwappedAtMkdir"},
     [](HostileHost* h) {
       h->PlantDir("ORVA01.DEL");
       h->PlantDir("ORVA01.DEL/0001");
       h->AddAttachment("ORVA01.DEL/0001/ORVA0009.txt", "set aside by an earlier run");
     },
     "1\n", {"mkdir,mkdirat", ""},
     [](HostileHost* h) { h->SwapForLink("ORVA01.DEL", h->root.private_dir()); },
     Outcome::kAny},
    // The work file swapped for a link to root's file as the run gives it
    // the data file's owner and mode.
    {{"WorkFileSwappedAtOwnerChange"},
     [](HostileHost*) {},
     "1\n", {"chown,fchown,fchownat,lchown,chmod,fchmod,fchmodat", ""},
     [](HostileHost* h) { h->SwapForLink("ORVA01.BAK", h->root.shared_file()); },
     Outcome::kAny},
    // The work file swapped for a link to root's secret after it was found
    // to hold the new data, as it is opened to be copied into the data file.
    {{"WorkFileSwappedBeforeItsCopy"},
     [](HostileHost*) {},
     "1\n", {"openat", "ORVA01.BAK"},
     [](HostileHost* h) { h->SwapForLink("ORVA01.BAK", h->root.secret_file()); },
     Outcome::kAny},
    // An interrupted commit; the user's program holds the data file open,
    // so recovery cannot have it alone, and swaps it for a link to root's
    // file as recovery opens it once more.
    {{"DataFileHeldAndSwappedDuringRecovery"},
     [](HostileHost* h) {
       LeaveRunInCommit(*h);
       h->holder = std::make_unique<HeldOpen>(h->Db("ORVA01.BBS"), h->owner().uid,
                                              h->owner().gid);
       ASSERT_TRUE(h->holder->held());
     },
     "\n", {"openat", "ORVA01.BBS"},
     [](HostileHost* h) { h->SwapForLink("ORVA01.BBS", h->root.shared_file()); },
     Outcome::kAny},
    // A journal naming a record the data file does not have, whose
    // attachment the user put there.
    {{"JournalNumberBeyondTheRecords"},
     [](HostileHost* h) {
       const purge::DataFacts facts = h->PlantWorkFiles();
       h->AddAttachment("ORVA9000.txt", "a file named for no record");
       std::vector<Move> moves = PlannedMoves();
       moves.insert(moves.end() - 1, MoveFrom(9000));
       h->ForgeJournal(moves, RunState::kPhaseA, facts, purge::kMadeSetAsideFolder);
     },
     "\n", {}, nullptr, Outcome::kRefused},
    // A journal naming a record no four-digit name can number.
    {{"JournalNumberBeyondFourDigits"},
     [](HostileHost* h) {
       const purge::DataFacts facts = h->PlantWorkFiles();
       std::vector<Move> moves = PlannedMoves();
       moves.insert(moves.end() - 1, MoveFrom(40000));
       h->ForgeJournal(moves, RunState::kPhaseA, facts, purge::kMadeSetAsideFolder);
     },
     "\n", {}, nullptr, Outcome::kRefused},
    // A journal of 2 GiB, all hole: far larger than any plan.
    {{"HugeSparseJournal"},
     [](HostileHost* h) {
       h->Plant("ORVA01.JNL", "");
       ASSERT_EQ(::truncate(h->Db("ORVA01.JNL").c_str(), off_t{1} << 31), 0);
     },
     "\n", {}, nullptr, Outcome::kRefused},
    // Root's own journal in the user's directory, as an earlier version's
    // run as root left it: still recovered.
    {{"RootsInterruptedRunIsRecovered"},
     [](HostileHost* h) {
       KillRootRunAt(*h, "renameat2", 2);
       ASSERT_EQ(::lchown(h->Db("ORVA01.JNL").c_str(), 0, 0), 0);
     },
     "\n", {}, nullptr, Outcome::kRecovered},
};

INSTANTIATE_TEST_SUITE_P(Attempts, HostileHostTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(kNoAccount, kNobody)),
                         CaseNames());

// A journal in database 1 that cannot be recovered from, and a purge of
// database 2: that database's damage is its own.
struct BadJournal : NamedCase {
  std::function<void(const PurgeHost&)> write;  // at C:\DB1\ORVA01.JNL
};
struct OtherPurge : NamedCase {
  std::vector<std::string> args;
  std::string input;
};

const BadJournal kBadJournals[] = {
    {{"NumberBeyondFourDigits"},
     [](const PurgeHost& host) {
       ForgeJournal(host, "C:\\DB1\\ORVA01.JNL", {MoveFrom(40000)}, RunState::kPhaseA,
                    {}, 0);
     }},
    // A committed journal changed since: its plan cannot be trusted.
    {{"ChangedAfterItsCommit"},
     [](const PurgeHost& host) {
       ForgeJournal(host, "C:\\DB1\\ORVA01.JNL", {PlannedMoves()[0]}, RunState::kPhaseA,
                    {}, 0);
       std::string bytes = ReadHostFile(host.Path("DB1/ORVA01.JNL"));
       bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
       WriteHostFile(host.Path("DB1/ORVA01.JNL"), bytes);
     }},
};

const OtherPurge kOtherPurges[] = {
    {{"DatabaseOption"}, {"-d", "2"}, ""},
    {{"Dialogue"}, {}, "2\n"},
};

class OtherDatabaseTest
    : public ::testing::TestWithParam<std::tuple<BadJournal, OtherPurge>> {};

TEST_P(OtherDatabaseTest, RunsAsItWouldOtherwise) {
  const auto& [journal, purge_of] = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the runs are root's";
  PurgeHost host;
  host.SetCatalogue({MakeEntry("First", "ONE", "C:\\DB1\\"),
                     MakeEntry("Second", "TWO", "C:\\DB2\\")});
  WriteHostFile(host.Path("DB1/ORVA01.BBS"),
                DataFile({{"one of the first", false, 1}, {"two of the first", true, 2}}));
  WriteHostFile(host.Path("DB2/ORVA02.BBS"),
                DataFile({{"one of the second", false, 1},
                          {"two of the second", true, 2},
                          {"three of the second", false, 3}}));
  journal.write(host);
  if (HasFatalFailure()) return;
  GiveTo(host.root(), kNoAccount);
  const HostTree first = TreeOf(host.Path("DB1"));
  RunOptions o;
  o.env = host.Vars();
  o.cwd = host.root();
  o.input = purge_of.input;
  o.args = purge_of.args;
  const RunResult r = RunProgram("purge", o);
  SCOPED_TRACE("stdout:\n" + r.out + "stderr:\n" + r.err);
  EXPECT_EQ(r.exit_code, 0);
  // Database 1's start-up line is still written.
  EXPECT_NE(r.out.find("C:\\DB1\\ORVA01.JNL" + Sjis(" から復旧できません") + "\n"),
            std::string::npos);
  EXPECT_EQ(r.out.find("Runtime error"), std::string::npos);
  EXPECT_NE(r.out.find("Data #   2 is deleted.\nData #   3\n"), std::string::npos);
  EXPECT_EQ(DefinedRecords(ReadHostFile(host.Path("DB2/ORVA02.BBS"))).size(), 2u);
  EXPECT_EQ(TreeDiff(first, TreeOf(host.Path("DB1"))), "");
}

INSTANTIATE_TEST_SUITE_P(BadJournalInDatabase1, OtherDatabaseTest,
                         ::testing::Combine(::testing::ValuesIn(kBadJournals),
                                            ::testing::ValuesIn(kOtherPurges)),
                         CaseNames());

}  // namespace
}  // namespace orva::testing
