// Power cuts, not only kills. A purge runs on the in-memory platform, which
// keeps what each flush made durable; after every change of the run (and of
// the start-up that recovers from it) the states a power cut may leave are
// explored: unflushed directory changes all lost, all kept, an in-order
// prefix kept, or one lost while later ones persist; files at their durable
// content, as written, or torn. From each state, the next start of purge
// must reach the old or the complete new state, say so truthfully, and
// leave nothing for a later start to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "tests/purge/purge_host.h"
#include "tests/support/memory_env.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

using Setup = std::function<void(FaultEnv*)>;

const std::string kCompleted =
    "C:\\DB\\ORVA01.BBS" + Sjis(" の中断された処理を完了しました") + "\n";
const std::string kInUse = Sjis(" は使用中です");
const std::string kUndone =
    "C:\\DB\\ORVA01.BBS" + Sjis(" の中断された処理を取り消しました") + "\n";

struct Outcome {
  int exit_code = 0;
  std::string out;
  std::string notes;
  bool crashed = false;
  std::vector<Change> changes;
};

// Starts purge on a platform, answering `input`; crashes after `crash_after`
// changes unless it is negative.
Outcome StartPurge(Env* disk, const std::string& input, int crash_after = -1,
               const Setup& setup = nullptr, const purge::PurgeRequest& request = {}) {
  FaultEnv env(disk);
  env.vars = {{"BBSMES", "C:\\MES\\"}, {"BBSTXT", "C:\\TXT\\"}};
  env.test_console.set_input(input);
  if (setup) setup(&env);
  if (crash_after >= 0) env.CrashAfterChanges(crash_after);
  Outcome r;
  r.exit_code = purge::PurgeMain(&env, request);
  r.out = env.test_console.output();
  r.notes = env.test_console.notes();
  r.crashed = env.crashed();
  r.changes = env.change_log();
  return r;
}

// The host before the run, and the state a complete run leaves.
struct Reference {
  MemoryEnv host;
  HostTree old_db;
  HostTree new_db;
  HostTree old_all;  // every drive
  HostTree new_all;
  std::vector<Change> changes;
};

const Reference& GetReference() {
  static const Reference* ref = [] {
    auto* r = new Reference;
    PurgeHost disk_host;
    BuildCrashHost(&disk_host);
    EXPECT_TRUE(r->host.ImportHostTree(disk_host.root(), "C:\\"));
    r->old_db = r->host.Tree("C:\\DB\\");
    r->old_all = r->host.Tree();
    MemoryEnv run = r->host;
    const Outcome full = StartPurge(&run, "1\n");
    EXPECT_EQ(full.exit_code, 0);
    r->new_db = run.Tree("C:\\DB\\");
    r->new_all = run.Tree();
    r->changes = full.changes;
    return r;
  }();
  return *ref;
}

// The two states a scenario may end in, each of its database's directory
// (its run records masked) and of every drive, and what a start is asked
// once the new state is reached, to show that nothing is left to do.
struct Ends {
  HostTree old_db;
  HostTree new_db;
  HostTree old_all;
  HostTree new_all;
  std::string again;  // a purge again, for a purge; for one taken back, nothing
};

const Ends& PurgeEnds() {
  static const Ends* ends = [] {
    const Reference& ref = GetReference();
    return new Ends{ref.old_db, MaskRunRecords(ref.new_db), ref.old_all, ref.new_all, "1\n"};
  }();
  return *ends;
}

// The purge of the reference host taken back: from the state that purge
// leaves to the state before it.
const purge::PurgeRequest kUndo = [] {
  purge::PurgeRequest r;
  r.database = "1";
  r.verb = purge::PurgeRequest::Verb::kUndo;
  return r;
}();

MemoryEnv Purged() {
  MemoryEnv disk = GetReference().host;
  StartPurge(&disk, "1\n");
  return disk;
}

const Ends& UndoEnds() {
  static const Ends* ends = [] {
    const Reference& ref = GetReference();
    const MemoryEnv purged = Purged();
    return new Ends{MaskRunRecords(purged.Tree("C:\\DB\\")), ref.old_db, purged.Tree(),
                    ref.old_all, "\n"};
  }();
  return *ends;
}

// The ends of a run of `request` on `start`: the state as it is, and once
// the run is done.
Ends EndsOf(const MemoryEnv& start, const std::string& input,
            const purge::PurgeRequest& request, const std::string& again) {
  MemoryEnv run = start;
  const Outcome done = StartPurge(&run, input, -1, nullptr, request);
  EXPECT_EQ(done.exit_code, 0) << done.out << done.notes;
  return Ends{MaskRunRecords(start.Tree("C:\\DB\\")), MaskRunRecords(run.Tree("C:\\DB\\")),
              start.Tree(), run.Tree(), again};
}

// The reference host purged, with one more record deleted since: a second
// purge, which finds the runs file the first one left and sets it aside.
MemoryEnv PurgedAndDeletedSince() {
  MemoryEnv disk = Purged();
  std::string data = disk.Tree("C:\\DB\\").at("ORVA01.BBS").substr(3);
  data[292 + 255] = '!';
  disk.Put("C:\\DB\\ORVA01.BBS", data);
  return disk;
}

const Ends& SecondPurgeEnds() {
  static const Ends* ends = new Ends(EndsOf(PurgedAndDeletedSince(), "1\n", {}, "1\n"));
  return *ends;
}

// That second purge done, and taken back: its undo puts a runs file in
// that names the first purge.
MemoryEnv PurgedTwice() {
  MemoryEnv disk = PurgedAndDeletedSince();
  StartPurge(&disk, "1\n");
  return disk;
}

const Ends& SecondUndoEnds();

// The index of the n-th change (from 1) of a kind (of a path, when given).
int Nth(const std::vector<Change>& changes, Op op, const std::string& path = "",
        int n = 1) {
  for (size_t i = 0; i < changes.size(); ++i) {
    if (changes[i].Is(op, path) && --n == 0) return static_cast<int>(i);
  }
  ADD_FAILURE() << "no change " << Change{op, path, ""}.ToString();
  return 0;
}

const std::string kJournal = "C:\\DB\\ORVA01.JNL";
const std::string kData = "C:\\DB\\ORVA01.BBS";

// The change that sets the journal's state to the commit: the write just
// before the first write of the data file.
int CommitPoint(const std::vector<Change>& changes) {
  return Nth(changes, Op::kWrite, kData) - 2;
}

std::string FirstLine(const std::string& out) {
  return out.substr(0, out.find('\n') + 1);
}

// What the next start of purge does with a state a power cut left. `said`
// is what the interrupted program had written. Returns "" when all is well,
// otherwise what went wrong.
// The bytes of a file the operator made at a name a run writes.
const std::string kOperators = "the operator's own copy";

// Files the operator made at the run's names that no committed journal
// explains: none may be lost. Each is named with its content.
std::vector<std::pair<std::string, std::string>> Unexplained(const HostTree& db) {
  const auto jnl = db.find("ORVA01.JNL");
  const std::string j = jnl == db.end() ? "" : jnl->second.substr(3);
  if (j.size() >= 56 && j.compare(j.size() - 40, 4, "CMIT") == 0) return {};
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* name : {"ORVA01.BAK", "ORVA01.DRP", "ORVA01.$$$"}) {
    const auto it = db.find(name);
    if (it != db.end() && it->second.find(kOperators) != std::string::npos) {
      out.emplace_back(name, it->second);
    }
  }
  return out;
}

// Finds each such file at its name or kept in a folder of ORVAnn.DEL, and
// takes it out of the tree for the comparisons that follow.
std::string TakeOutKept(const std::vector<std::pair<std::string, std::string>>& files,
                        HostTree* db) {
  for (const auto& [name, what] : files) {
    auto found = db->end();
    for (auto it = db->begin(); it != db->end(); ++it) {
      const bool at_name = it->first == name;
      const bool kept = it->first.rfind("ORVA01.DEL/", 0) == 0 &&
                        it->first.size() == 16 + std::string(name).size() &&
                        it->first.compare(16, std::string::npos, name) == 0;
      if ((at_name || kept) && it->second == what) found = it;
    }
    if (found == db->end()) return std::string(name) + ", which no journal explained, was lost";
    db->erase(found);
  }
  return "";
}

using Unexplained_t = std::vector<std::pair<std::string, std::string>>;

// `unexplained` are the files no journal explained when the scenario began.
std::string CheckStart(const MemoryEnv& state, const std::string& said,
                       const Unexplained_t& unexplained, const Ends& ends) {
  MemoryEnv disk = state;
  const Outcome start = StartPurge(&disk, "\n");
  if (start.exit_code != 0) {
    return "the next start ended with " + std::to_string(start.exit_code) +
           " (" + std::to_string(start.out.size()) + " bytes written)" + start.notes;
  }
  HostTree after = disk.Tree("C:\\DB\\");
  const std::string lost = TakeOutKept(unexplained, &after);
  if (!lost.empty()) return lost;
  // The run's record tells who ran it, and what it kept aside: present, not
  // compared here (its own tests read it).
  const HostTree db = MaskRunRecords(LessKeptWorkFiles(after, ends.old_db));
  const bool is_old = db == ends.old_db;
  const bool is_new = db == ends.new_db;
  if (!is_old && !is_new) {
    return "neither the old nor the new state; against the old one:\n" +
           TreeDiff(ends.old_db, db) + "against the new one:\n" + TreeDiff(ends.new_db, db);
  }
  const std::string line = start.out.rfind("\n\n", 0) == 0 ? "" : FirstLine(start.out);
  if (line == kCompleted && !is_new) return "said completed, is not new";
  if (line == kUndone && !is_old) return "said undone, is not old";
  // What the interrupted program said it had done must hold.
  if (said.find(Tail()) != std::string::npos && !line.empty()) {
    return "a run that said it had finished was reported as interrupted";
  }
  if ((said.find("Data #") != std::string::npos || said.rfind(kCompleted, 0) == 0) &&
      !is_new) {
    return "the report said done, the state is not new";
  }
  if (said.rfind(kUndone, 0) == 0 && !is_old) return "said undone, the state is not old";
  // A run that found its data file in use took itself back: another
  // program has the file, and the run must not be finished behind it.
  if (said.find(kInUse) != std::string::npos && !is_old) {
    return "the run said its data file was in use, and it was finished all the same";
  }
  // Nothing is left for a later start, and a purge of the new state moves
  // nothing. For the very states a run starts from and leaves, that is
  // shown once (ReferenceHostIsWorthCutting).
  const HostTree all = disk.Tree();
  if ((is_new && all == ends.new_all) || (is_old && all == ends.old_all)) return "";
  MemoryEnv again = disk;
  const Outcome second = StartPurge(&again, is_new ? ends.again : "\n");
  if (second.exit_code != 0 || second.out.rfind("\n\n", 0) != 0) {
    return "the start after it had more to say";
  }
  HostTree second_tree = again.Tree("C:\\DB\\");
  (void)TakeOutKept(unexplained, &second_tree);
  if (MaskRunRecords(LessKeptWorkFiles(second_tree, ends.old_db)) != db) {
    return "a second purge changed something";
  }
  return "";
}

// Something a program does from a given state: purge runs on `start`,
// answering `input`, with `setup` applied to its platform.
struct Scenario {
  std::string name;
  MemoryEnv start;
  std::string input;
  Setup setup;
  const Ends* ends = &PurgeEnds();
  purge::PurgeRequest request;
};

// Explores the crash points of a scenario from change `from` on, and every
// power cut at each, with the n-th flush from the start (if positive) made
// to do nothing. Calls report(where, failure) for each state that fails;
// stops early when it returns false.
using Report = std::function<bool(const std::string&, const std::string&)>;

int Explore(const Scenario& s, int skip_flush, int from, size_t limit,
            const Report& report) {
  int states = 0;
  const Unexplained_t unexplained = Unexplained(s.start.Tree("C:\\DB\\"));
  for (int n = from;; ++n) {
    MemoryEnv disk = s.start;
    disk.Track();
    if (skip_flush > 0) disk.SkipFlush(skip_flush);
    const Outcome run = StartPurge(&disk, s.input, n, s.setup, s.request);
    for (const MemoryEnv::Cut& cut : disk.PowerCuts(limit)) {
      ++states;
      std::unique_ptr<MemoryEnv> after = disk.AfterPowerCut(cut);
      const std::string failure = CheckStart(*after, run.out, unexplained, *s.ends);
      if (!failure.empty() &&
          !report("after " + std::to_string(n) + " changes, " + cut.label, failure)) {
        return states;
      }
    }
    if (!run.crashed) break;
  }
  return states;
}

Scenario PurgeScenario(const std::string& name, const Setup& setup = nullptr) {
  return Scenario{name, GetReference().host, "1\n", setup, &PurgeEnds(), {}};
}

// The run loses its lease on the data file before the commit point, and
// takes itself back.
void LoseLease(FaultEnv* env) { env->leases = Leases::kLostSoon; }
// The lease holds at the commit point and is broken by the time phase B is
// done: the run takes itself back from its committed state.
void LoseLeaseAfterPhaseB(FaultEnv* env) { env->leases = Leases::kLostAfterCommit; }

// What a kill leaves after `changes` changes of a scenario, with what it
// had not flushed yet still pending, for the power cut that may follow; and
// the start that recovers from it.
Scenario KilledAt(const std::string& name, const Scenario& s, int changes) {
  Scenario out{name, s.start, "\n", nullptr, s.ends, {}};
  out.start.Track();
  StartPurge(&out.start, s.input, changes, s.setup, s.request);
  return out;
}

// The changes a run that takes itself back makes, for choosing where to
// stop it.
const std::vector<Change>& FailingRunChanges() {
  static const std::vector<Change>* changes = [] {
    MemoryEnv dry = GetReference().host;
    return new std::vector<Change>(StartPurge(&dry, "1\n", -1, LoseLease).changes);
  }();
  return *changes;
}

// Every scenario, named once: the name of its test, the group of scenarios
// that flush alike (the starts that recover from interrupted runs, by the
// way they take), and how it is made.
struct ScenarioCase : NamedCase {
  int group;
  Scenario (*make)();
};

Scenario Run() { return PurgeScenario("run"); }
// A run beside a copy the operator made at the new data's work name.
Scenario RunBesideACopy() {
  Scenario s = PurgeScenario("run beside the operator's ORVA01.BAK");
  s.start.Put("C:\\DB\\ORVA01.BAK", kOperators);
  return s;
}
Scenario FailingRun() { return PurgeScenario("failing run", LoseLease); }
Scenario FailingAfterPhaseB() {
  return PurgeScenario("run whose lease breaks after phase B", LoseLeaseAfterPhaseB);
}
const std::vector<Change>& RunChanges() { return GetReference().changes; }

// A run of the program's previous version, which set its journal to phase
// B before phase B and came to its commit point after it: a run stopped at
// its commit point, before phase B, with its journal so.
Scenario PreviousVersionInPhaseB() {
  Scenario out = KilledAt("recovery of the previous version's run in phase B", Run(),
                          Nth(RunChanges(), Op::kWrite, kJournal, 2));
  HostTree db = out.start.Tree("C:\\DB\\");
  std::string journal = db.at("ORVA01.JNL").substr(3);
  EXPECT_EQ(journal[8], 'A');
  journal[8] = 'B';
  out.start.Put("C:\\DB\\ORVA01.JNL", journal);
  return out;
}


Scenario SecondRun() {
  return Scenario{"second run", PurgedAndDeletedSince(), "1\n", nullptr, &SecondPurgeEnds(), {}};
}

const std::vector<Change>& SecondRunChanges() {
  static const std::vector<Change>* changes = [] {
    MemoryEnv dry = SecondRun().start;
    return new std::vector<Change>(StartPurge(&dry, "1\n").changes);
  }();
  return *changes;
}

const ScenarioCase kScenarios[] = {
    {{"Run"}, 0, Run},
    {{"SecondRun"}, 11, SecondRun},
    {{"SecondRunSettingTheRunsFileAside"}, 12,
     [] {
       return KilledAt("second run, killed as it sets the runs file aside", SecondRun(),
                       Nth(SecondRunChanges(), Op::kRename, "C:\\DB\\ORVA01.DEL\\runs.txt"));
     }},
    {{"SecondRunFoldersNotFlushed"}, 12,
     [] {
       return KilledAt("second run, killed before its folder was flushed", SecondRun(),
                       Nth(SecondRunChanges(), Op::kSyncDir, "", 2));
     }},
    {{"FailingRun"}, 1, FailingRun},
    {{"FailingAfterPhaseB"}, 10, FailingAfterPhaseB},
    {{"RunBesideACopy"}, 8, RunBesideACopy},
    {{"TornJournal"}, 2,
     [] {
       return KilledAt("recovery of a torn journal", Run(),
                       Nth(RunChanges(), Op::kWrite, kJournal));
     }},
    {{"FoldersNotFlushed"}, 3,
     [] {
       return KilledAt("recovery before the folders were flushed", Run(),
                       Nth(RunChanges(), Op::kSyncDir, "", 2));
     }},
    {{"InPhaseA"}, 3,
     [] {
       return KilledAt("recovery in phase A", Run(), Nth(RunChanges(), Op::kRename) + 5);
     }},
    {{"InPhaseB"}, 4,
     [] {
       return KilledAt("recovery in phase B", Run(),
                       Nth(RunChanges(), Op::kRename, "C:\\DB\\ORVA0009.TX$") + 2);
     }},
    {{"WritingData"}, 5,
     [] {
       return KilledAt("recovery while the data file was written", Run(),
                       CommitPoint(RunChanges()) + 3);
     }},
    {{"RunsFileInPlace"}, 5,
     [] {
       return KilledAt("recovery once the new runs file took its name, before its flush", Run(),
                       Nth(RunChanges(), Op::kRename, "C:\\DB\\ORVA01.RNS") + 1);
     }},
    {{"DataWrittenNotFlushed"}, 9,
     [] {
       return KilledAt("recovery once the data file was written, before its flush", Run(),
                       Nth(RunChanges(), Op::kSync, kData));
     }},
    {{"PreviousVersionInPhaseB"}, 6, PreviousVersionInPhaseB},
    {{"TakingBackPhaseA"}, 7,
     [] {
       return KilledAt("recovery while phase A was taken back", FailingRun(),
                       Nth(FailingRunChanges(), Op::kWrite, kJournal, 2) + 3);
     }},
};

// The purge of the reference host taken back, from the state it left.
Scenario UndoScenario(const std::string& name, const Setup& setup = nullptr) {
  static const MemoryEnv* purged = new MemoryEnv(Purged());
  return Scenario{name, *purged, "", setup, &UndoEnds(), kUndo};
}
Scenario Undo() { return UndoScenario("purge taken back"); }
Scenario FailingUndo() { return UndoScenario("failing undo", LoseLease); }
const std::vector<Change>& UndoChanges() {
  static const std::vector<Change>* changes = [] {
    MemoryEnv dry = Undo().start;
    return new std::vector<Change>(StartPurge(&dry, "", -1, nullptr, kUndo).changes);
  }();
  return *changes;
}

// Its journal is written twice (the header first, on disk before the work
// file is made), then set to phase B, then to the commit.
const ScenarioCase kUndoScenarios[] = {
    {{"Undo"}, 0, Undo},
    {{"FailingUndo"}, 1, FailingUndo},
    {{"FailingUndoAfterPhaseB"}, 5,
     [] { return UndoScenario("undo whose lease breaks after phase B", LoseLeaseAfterPhaseB); }},
    {{"UndoInPhaseB"}, 2,
     [] {
       return KilledAt("recovery of an undo in phase B", Undo(),
                       Nth(UndoChanges(), Op::kWrite, kJournal, 3) + 4);
     }},
    {{"UndoWritingData"}, 3,
     [] {
       return KilledAt("recovery of an undo while the data file was written", Undo(),
                       Nth(UndoChanges(), Op::kWrite, kData) + 1);
     }},
    {{"UndoRetiringTheRecord"}, 4,
     [] {
       return KilledAt("recovery of an undo as it removed the purge's record", Undo(),
                       Nth(UndoChanges(), Op::kDelete) + 1);
     }},
    // An undo that leaves a purge before it to take back: its new runs
    // file takes the runs file's name.
    {{"SecondUndo"}, 6,
     [] {
       return Scenario{"second purge taken back", PurgedTwice(), "", nullptr, &SecondUndoEnds(),
                       kUndo};
     }},
};

const Ends& SecondUndoEnds() {
  static const Ends* ends = new Ends(EndsOf(PurgedTwice(), "", kUndo, "\n"));
  return *ends;
}

TEST(PowerCutTest, UndoGivesBackTheReferenceHost) {
  MemoryEnv disk = Undo().start;
  const Outcome undone = StartPurge(&disk, "", -1, nullptr, kUndo);
  EXPECT_EQ(undone.exit_code, 0) << undone.out;
  EXPECT_EQ(TreeDiff(GetReference().old_all, disk.Tree()), "");
}

TEST(PowerCutTest, ReferenceHostIsWorthCutting) {
  const Reference& ref = GetReference();
  int attachments = 0;
  for (const auto& [name, what] : ref.old_db) {
    if (name.size() == 12 && name.compare(0, 4, "ORVA") == 0) ++attachments;
  }
  EXPECT_GE(attachments, 30);
  EXPECT_TRUE(ref.new_db.count("ORVA01.DEL/0002/orva0006.bin"));
  EXPECT_NE(ref.old_db, ref.new_db);
  // A start on the old state, or a purge of the new one, changes nothing.
  for (bool is_new : {false, true}) {
    MemoryEnv disk = ref.host;
    if (is_new) StartPurge(&disk, "1\n");
    const Outcome again = StartPurge(&disk, is_new ? "1\n" : "\n");
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.out.rfind("\n\n", 0), 0u) << again.out;
    EXPECT_EQ(disk.Tree(), is_new ? ref.new_all : ref.old_all);
  }
}

// The run whose lease breaks after phase B goes through phase B, then takes
// itself back from its committed state, and says its data file is in use.
TEST(PowerCutTest, LeaseBrokenAfterPhaseBTakesTheRunBack) {
  const Scenario s = FailingAfterPhaseB();
  MemoryEnv disk = s.start;
  const Outcome r = StartPurge(&disk, s.input, -1, s.setup);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find(kInUse), std::string::npos) << r.out;
  EXPECT_EQ(TreeDiff(GetReference().old_all, disk.Tree()), "");
  const int phase_b = Nth(r.changes, Op::kRename, "C:\\DB\\ORVA0009.TX$");
  EXPECT_GT(phase_b, Nth(r.changes, Op::kWrite, kJournal, 2));
  EXPECT_EQ(std::count_if(r.changes.begin(), r.changes.end(),
                          [](const Change& c) { return c.Is(Op::kWrite, kData); }),
            0);
}

class PowerCutScenarioTest : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(PowerCutScenarioTest, EveryStateRecovers) {
  const Scenario s = GetParam().make();
  SCOPED_TRACE(s.name);
  int failures = 0;
  const int states = Explore(s, 0, 0, 12, [&](const std::string& where,
                                              const std::string& what) {
    ADD_FAILURE() << where << ": " << what;
    return ++failures < 10;
  });
  EXPECT_GT(states, 10);
  std::printf("%s: %d states\n", s.name.c_str(), states);
}

INSTANTIATE_TEST_SUITE_P(PowerCutTest, PowerCutScenarioTest,
                         ::testing::ValuesIn(kScenarios), CaseName());
INSTANTIATE_TEST_SUITE_P(Undo, PowerCutScenarioTest, ::testing::ValuesIn(kUndoScenarios),
                         CaseName());

// Each flush is there for a state that fails without it: the flushes of a
// run, of a run that takes itself back, and of each way of recovering.
TEST(PowerCutTest, EveryFlushIsNeeded) {
  std::vector<std::vector<Scenario>> groups;
  for (const ScenarioCase& c : kScenarios) {
    if (groups.size() <= static_cast<size_t>(c.group)) groups.resize(c.group + 1);
    groups[c.group].push_back(c.make());
  }
  // The change index of each flush a scenario makes when nothing stops it.
  auto flushes = [](const Scenario& s, std::vector<std::string>* labels) {
    MemoryEnv dry = s.start;
    const Outcome full = StartPurge(&dry, s.input, -1, s.setup, s.request);
    std::vector<int> at;
    for (size_t i = 0; i < full.changes.size(); ++i) {
      if (full.changes[i].IsFlush()) {
        at.push_back(static_cast<int>(i));
        if (labels) labels->push_back(full.changes[i].ToString());
      }
    }
    return at;
  };
  // The failing run's flushes before its failure are the run's.
  const std::vector<Change>& c = GetReference().changes;
  size_t before_failure = 0;
  for (int i = 0; i < CommitPoint(c); ++i) before_failure += c[i].IsFlush();
  for (const auto& group : groups) {
    std::vector<std::string> labels;
    const size_t count = flushes(group[0], &labels).size();
    ASSERT_GT(count, 0u) << group[0].name;
    const size_t first = group[0].setup ? before_failure : 0;
    for (size_t k = first; k < count; ++k) {
      std::string found;
      for (const Scenario& s : group) {
        const std::vector<int> at = flushes(s, nullptr);
        ASSERT_EQ(at.size(), count) << s.name;
        if (!found.empty()) break;
        Explore(s, static_cast<int>(k + 1), at[k], 12,
                [&](const std::string& where, const std::string& what) {
                  found = s.name + ", " + where + ": " + what;
                  return false;
                });
      }
      EXPECT_NE(found, "") << group[0].name << ", flush " << k + 1 << " (" << labels[k]
                           << ")";
      std::printf("%s, flush %zu (%s): without it %s\n", group[0].name.c_str(), k + 1,
                  labels[k].c_str(), found.c_str());
    }
  }
}

// A committed journal damaged afterwards (a bit turned, a sector zeroed) is
// never taken for a torn one, whatever the power cut left: the next start
// says it cannot recover and changes nothing.
TEST(PowerCutTest, DamagedJournalChangesNothing) {
  const std::vector<Change>& c = GetReference().changes;
  const std::string cannot = "C:\\DB\\ORVA01.JNL" + Sjis(" から復旧できません") + "\n";
  struct Damage {
    const char* name;
    std::function<void(std::string*)> apply;
  };
  const std::vector<Damage> damages = {
      {"a bit of an entry", [](std::string* j) { (*j)[20] ^= 0x01; }},
      {"the state byte", [](std::string* j) { (*j)[8] = 'x'; }},
      {"the first sector zeroed",
       [](std::string* j) { j->replace(0, std::min<size_t>(512, j->size()), std::min<size_t>(512, j->size()), '\0'); }},
      {"the trailer zeroed",
       [](std::string* j) { j->replace(j->size() - 40, 40, 40, '\0'); }},
  };
  int checked = 0;
  for (int n : {Nth(c, Op::kRename) + 3,
                Nth(c, Op::kRename, "C:\\DB\\ORVA0009.TX$") + 1,
                CommitPoint(c) + 3}) {
    MemoryEnv killed = GetReference().host;
    killed.Track();
    StartPurge(&killed, "1\n", n);
    for (const MemoryEnv::Cut& cut : killed.PowerCuts(3)) {
      for (const Damage& d : damages) {
        SCOPED_TRACE(std::string(d.name) + ", after " + std::to_string(n) +
                     " changes, " + cut.label);
        std::unique_ptr<MemoryEnv> disk = killed.AfterPowerCut(cut);
        const HostTree before = disk->Tree("C:\\DB\\");
        auto jnl = before.find("ORVA01.JNL");
        ASSERT_NE(jnl, before.end());
        std::string bytes = jnl->second.substr(3);
        d.apply(&bytes);
        disk->Put("C:\\DB\\ORVA01.JNL", bytes);
        const HostTree damaged = disk->Tree("C:\\DB\\");
        const Outcome start = StartPurge(disk.get(), "1\n");
        EXPECT_EQ(start.exit_code, 1);
        // Told at the start, and again as the refusal of the database asked for.
        EXPECT_EQ(start.out, cannot + Head() + Prompt() + cannot + Tail());
        EXPECT_EQ(disk->Tree("C:\\DB\\"), damaged);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 20);
}

// The model is strict enough to find what a chain of renames without a
// flush between them loses; with the flush, nothing is lost.
TEST(PowerCutTest, ModelFindsALostChainOfRenames) {
  for (bool flush_between : {false, true}) {
    SCOPED_TRACE(flush_between);
    MemoryEnv disk;
    disk.Put("C:\\DB\\ORVA0002.bin", "of record 2");
    disk.Put("C:\\DB\\ORVA0003.bin", "of record 3");
    disk.Track();
    ASSERT_TRUE(disk.Rename("C:\\DB\\ORVA0002.bin", "C:\\DB\\ORVA0001.bin").ok());
    if (flush_between) {
      ASSERT_TRUE(disk.SyncDir("C:\\DB\\").ok());
    }
    ASSERT_TRUE(disk.Rename("C:\\DB\\ORVA0003.bin", "C:\\DB\\ORVA0002.bin").ok());
    bool lost = false;
    for (const MemoryEnv::Cut& cut : disk.PowerCuts()) {
      HostTree db = disk.AfterPowerCut(cut)->Tree("C:\\DB\\");
      int files = 0;
      for (const auto& [name, what] : db) files += what.rfind("rw:of record", 0) == 0;
      lost |= files < 2;
    }
    EXPECT_EQ(lost, !flush_between);
  }
}

}  // namespace
}  // namespace orva::testing
