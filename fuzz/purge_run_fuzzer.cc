// A whole purge run in memory, on a host built from the input: the data
// file's bytes, which records have attachments, leftovers of an earlier
// run, and optionally a crash after some number of changes to the files.
//
// Without a crash, the run must give exactly what the rules give: the
// report lines, the live records in order as the new data file with no
// deletion mark, every attachment under its record's new number and every
// attachment of a deleted record set aside, no work file left, and no
// other file touched; a data file with a piece of a record, or an
// attachment that is not a file where one must move, changes nothing. With
// a crash, a second start-up must leave either that state or the old one,
// never a mix, with no attachment lost.
//
// Input: txt mask (2 bytes, records 1 to 16), bin mask (2 bytes), options
// (1 byte), crash point (1 byte), then the data file.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "common/text.h"
#include "fuzz/fuzz_check.h"
#include "purge/messages.h"
#include "purge/purge_main.h"
#include "tests/support/fault_env.h"
#include "tests/support/memory_env.h"

namespace {

using orva::FileState;
using orva::testing::MemoryEnv;
// The host's entries as MemoryEnv::Tree gives them.
using Files = std::map<std::string, std::string>;

constexpr size_t kRec = 292;
const char kData[] = "C:/DB/ORVA01.BBS";

std::string Name(int n, char kind) {
  return "ORVA" + orva::ZeroPad(static_cast<uint16_t>(n), 4) +
         (kind == 'T' ? ".txt" : ".bin");
}

std::string ReportName(int n, char kind) {
  return "ORVA" + orva::ZeroPad(static_cast<uint16_t>(n), 4) +
         (kind == 'T' ? ".TXT" : ".BIN");
}

std::string EncodeEntry(const orva::DatabaseEntry& e) {
  std::string out(orva::DatabaseEntry::kSize, '\0');
  e.EncodeTo(reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

// The bytes of a record that carry something.
std::string Defined(std::string_view rec) {
  auto text = [&](size_t off, size_t cap) {
    size_t n = std::min<size_t>(static_cast<uint8_t>(rec[off]), cap);
    return std::string(1, static_cast<char>(n)) +
           std::string(rec.substr(off + 1, n));
  };
  return text(0, 255) + std::string(rec.substr(256, 2)) + text(258, 17) +
         std::string(rec.substr(276, 1)) + text(277, 14);
}

// A run's record tells the time and the users: it is checked whole, not
// compared.
constexpr char kWholeRecord[] = "<whole run record>";

// The state a complete run gives, and its report lines; or the line of a
// refusal when an attachment that must move is not a file.
struct Purged {
  Files files;
  std::string lines;
  std::vector<std::string> live;  // defined bytes of the kept records
  std::string refusal;
};

Purged Reference(const Files& before, const std::string& data) {
  Purged p;
  p.files = before;
  // Files at the run's names that no journal explains are kept in the
  // run's first folder.
  for (const char* name : {"ORVA01.BAK", "ORVA01.$$$"}) {
    auto it = p.files.find(std::string("C:/DB/") + name);
    if (it == p.files.end()) continue;
    p.files["C:/DB/ORVA01.DEL"] = "<dir>";
    p.files["C:/DB/ORVA01.DEL/0001"] = "<dir>";
    p.files[std::string("C:/DB/ORVA01.DEL/0001/") + name] = it->second;
    p.files.erase(it);
  }
  int new_number = 1;
  std::string dropped;
  for (size_t i = 0; i * kRec < data.size(); ++i) {
    const int old_number = static_cast<int>(i) + 1;
    std::string_view rec = std::string_view(data).substr(i * kRec, kRec);
    const bool deleted = rec[255] == '!';
    if (deleted) dropped += rec;
    p.lines += "Data #" + orva::RightAlign(old_number, 4) +
               (deleted ? " is deleted.\n" : "\n");
    if (!deleted) p.live.push_back(Defined(rec));
    if (deleted || old_number != new_number) {
      for (char kind : {'T', 'B'}) {
        auto from = p.files.find("C:/DB/" + Name(old_number, kind));
        if (from == p.files.end()) continue;
        if (from->second == "<dir>") {
          if (p.refusal.empty()) {
            p.refusal = "C:\\DB\\" + Name(old_number, kind) +
                        orva::purge::msg::kCannotMove + "\n";
          }
          continue;
        }
        std::string to;
        if (deleted) {
          to = "C:/DB/ORVA01.DEL/0001/" + Name(old_number, kind);
          p.files["C:/DB/ORVA01.DEL"] = "<dir>";
          p.files["C:/DB/ORVA01.DEL/0001"] = "<dir>";
          p.lines += ReportName(old_number, kind) + " -> ORVA01.DEL\\0001\\" +
                     Name(old_number, kind) + "\n";
        } else {
          to = "C:/DB/" + Name(new_number, kind);
          p.lines += ReportName(old_number, kind) + " -> " +
                     ReportName(new_number, kind) + "\n";
        }
        const std::string what = from->second;
        p.files.erase(from);
        p.files[to] = what;
      }
    }
    if (!deleted) ++new_number;
  }
  // The run's record, in its first folder, when it changes anything.
  if (!dropped.empty() || p.lines.find(" -> ") != std::string::npos ||
      p.files.count("C:/DB/ORVA01.DEL/0001")) {
    p.files["C:/DB/ORVA01.DEL"] = "<dir>";
    p.files["C:/DB/ORVA01.DEL/0001"] = "<dir>";
    p.files["C:/DB/ORVA01.DEL/0001/run-record.txt"] =
        "rw:" + std::string(kWholeRecord);
    // The runs file names it as the latest purge.
    p.files["C:/DB/ORVA01.DEL/runs.txt"] = "rw:# purge runs 1\nhighest\t1\nlatest\t1\n";
  }
  // The dropped records, as they were, in the run's folder.
  if (!dropped.empty()) {
    p.files["C:/DB/ORVA01.DEL"] = "<dir>";
    p.files["C:/DB/ORVA01.DEL/0001"] = "<dir>";
    p.files["C:/DB/ORVA01.DEL/0001/dropped-records.bbs"] = "rw:" + dropped;
  }
  return p;
}

Files MaskRunRecord(Files files) {
  auto it = files.find("C:/DB/ORVA01.DEL/0001/run-record.txt");
  if (it == files.end() || it->second == "rw:" + std::string(kWholeRecord)) return files;
  const std::string& text = it->second;
  const bool whole = text.rfind("rw:# purge run record 2\n", 0) == 0 && text.size() > 8 &&
                     text.compare(text.size() - 5, 5, "\nend\n") == 0;
  it->second = whole ? "rw:" + std::string(kWholeRecord) : "rw:<run record cut short>";
  return files;
}

// The tree less the files no journal explained, at their names or kept in
// a folder, and less the folders that hold nothing else.
Files LessLeftovers(Files files) {
  for (auto it = files.begin(); it != files.end();) {
    const std::string& name = it->first;
    const bool leftover = name.size() >= 10 &&
                          (name.compare(name.size() - 10, 10, "ORVA01.BAK") == 0 ||
                           name.compare(name.size() - 10, 10, "ORVA01.$$$") == 0);
    it = leftover ? files.erase(it) : std::next(it);
  }
  for (const char* dir : {"C:/DB/ORVA01.DEL/0001", "C:/DB/ORVA01.DEL"}) {
    auto it = files.find(dir);
    if (it == files.end()) continue;
    auto next = std::next(it);
    if (next == files.end() || next->first.rfind(std::string(dir) + "/", 0) != 0) {
      files.erase(it);
    }
  }
  return files;
}

// Every file no journal explained is still there, at its name or kept in
// a folder, with its bytes.
bool LeftoversKept(const Files& before, const Files& after) {
  for (const char* name : {"ORVA01.BAK", "ORVA01.$$$"}) {
    auto was = before.find(std::string("C:/DB/") + name);
    if (was == before.end()) continue;
    bool found = false;
    for (const auto& [path, what] : after) {
      const bool at = path == was->first ||
                      (path.rfind("C:/DB/ORVA01.DEL/", 0) == 0 && path.size() == 32 &&
                       path.compare(22, std::string::npos, name) == 0);
      found |= at && what == was->second;
    }
    if (!found) return false;
  }
  return true;
}

// Everything but the data file and the work names must be as given; the
// data file must hold the given records (or, without them, the given
// bytes).
bool SameState(const Files& got_all, const Files& want_all,
               const std::vector<std::string>* live) {
  const Files got = LessLeftovers(MaskRunRecord(got_all));
  const Files want = LessLeftovers(MaskRunRecord(want_all));
  static const std::set<std::string> kIgnored = {
      "C:/DB/ORVA01.BAK", "C:/DB/ORVA01.$$$", kData};
  for (const auto* side : {&got, &want}) {
    for (const auto& [name, what] : *side) {
      if (kIgnored.count(name)) continue;
      auto a = got.find(name);
      auto b = want.find(name);
      if (a == got.end() || b == want.end() || a->second != b->second) {
        return false;
      }
    }
  }
  auto bbs = got.find(kData);
  if (bbs == got.end()) return false;
  if (live == nullptr) return bbs->second == want.at(kData);
  const std::string d = bbs->second.substr(3);
  if (d.size() != live->size() * kRec) return false;
  for (size_t i = 0; i < live->size(); ++i) {
    std::string_view rec = std::string_view(d).substr(i * kRec, kRec);
    if (rec[255] == '!' || Defined(rec) != (*live)[i]) return false;
  }
  return true;
}

void SetUp(MemoryEnv* env, const uint8_t* head, const std::string& data) {
  env->Put("C:\\MES\\define.cfg", std::string(279, '\0'));
  env->Put("C:\\MES\\channel.cfg", "");
  env->Put("C:\\MES\\boards.cfg", "");
  orva::DatabaseEntry e;
  e.title.Assign("Test");
  e.short_name.Assign("TEST     ");
  e.data_dir.Assign("C:\\DB\\");
  env->Put("C:\\MES\\orva.cfg", EncodeEntry(e));
  env->Put("C:\\DB\\ORVA01.CFG", std::string(24, '\0'));
  env->Put("C:\\DB\\ORVA01.BBS", data);

  const unsigned txt = head[0] | (head[1] << 8);
  const unsigned bin = head[2] | (head[3] << 8);
  const uint8_t options = head[4];
  bool read_only_done = false;
  for (int n = 1; n <= 16; ++n) {
    for (char kind : {'T', 'B'}) {
      unsigned mask = kind == 'T' ? txt : bin;
      if ((mask & (1u << (n - 1))) == 0) continue;
      FileState state = FileState::kPresent;
      if ((options & 4) && !read_only_done) {
        state = FileState::kReadOnly;
        read_only_done = true;
      } else if ((options & 8) && n % 5 == 0) {
        state = FileState::kNotRegular;  // a directory under the name
      }
      env->Put("C:\\DB\\" + Name(n, kind), std::string(1, kind) + std::to_string(n),
               state);
    }
  }
  if (options & 1) env->Put("C:\\DB\\ORVA01.BAK", "old work file");
  if (options & 2) env->Put("C:\\DB\\ORVA01.$$$", "old exchange file");
}

int Run(orva::Env* env) { return orva::purge::PurgeMain(env); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 6) return 0;
  const std::string data(reinterpret_cast<const char*>(input) + 6, size - 6);
  const bool crash = (input[4] & 16) != 0;

  MemoryEnv disk;
  SetUp(&disk, input, data);
  const Files before = disk.Tree();
  orva::testing::FaultEnv env(&disk);
  env.vars = {{"BBSMES", "C:\\MES\\"}, {"BBSTXT", "C:\\TXT\\"}};
  env.test_console.set_input("1\n");
  if (crash) env.CrashAfterChanges(input[5]);
  const int rc = Run(&env);

  const bool whole = data.size() % kRec == 0;
  const Purged want = Reference(before, data.substr(0, data.size() / kRec * kRec));
  const std::string head = std::string("\n\n") + orva::purge::msg::kBanner +
                           "\n\n" + orva::purge::msg::kDatabasePrompt;
  const std::string tail =
      std::string("\n") + orva::purge::msg::kClosing + "\n";

  if (!env.crashed()) {
    const std::string& out = env.test_console.output();
    const Files after = disk.Tree();
    if (whole && !want.refusal.empty()) {
      FUZZ_CHECK(rc == 1);
      FUZZ_CHECK(out == head + want.refusal + tail);
      FUZZ_CHECK(SameState(after, before, nullptr));
    } else if (whole) {
      FUZZ_CHECK(rc == 0);
      FUZZ_CHECK(out == head + want.lines + tail);
      FUZZ_CHECK(SameState(after, want.files, &want.live));
      FUZZ_CHECK(LeftoversKept(before, after));
      FUZZ_CHECK(after.count("C:/DB/ORVA01.BAK") == 0);
      FUZZ_CHECK(after.count("C:/DB/ORVA01.$$$") == 0);
      FUZZ_CHECK(after.count("C:/DB/ORVA01.JNL") == 0);
    } else {
      // Every whole record is reported, then the piece ends the run.
      FUZZ_CHECK(rc == 100);
      FUZZ_CHECK(out.rfind(head, 0) == 0);
      FUZZ_CHECK(SameState(after, before, nullptr));
    }
    return 0;
  }

  // The process died. The next start-up finishes or undoes the run.
  orva::testing::FaultEnv again(&disk);
  again.vars = env.vars;
  again.test_console.set_input("0\n");
  const int rc2 = Run(&again);
  FUZZ_CHECK(rc2 == 0);
  const Files after = disk.Tree();
  FUZZ_CHECK(after.count("C:/DB/ORVA01.JNL") == 0);
  const bool old_state = SameState(after, before, nullptr);
  const bool new_state = whole && want.refusal.empty() &&
                         SameState(after, want.files, &want.live);
  FUZZ_CHECK(old_state || new_state);
  FUZZ_CHECK(LeftoversKept(before, after));
  return 0;
}
