// Damaged host files under the purge utility, through the built program.
// Each case damages one file of a sound host and runs purge on database 1.
// A run that stops or refuses must leave every file of the host exactly as
// it was; a run that purges must leave the live records, in order, as the
// new data file, and every attachment's bytes still in the database's
// directory or its set-aside folder, where the rules put them.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "tests/damaged/host_snapshot.h"
#include "tests/support/host_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace orva::testing {
namespace {

std::string Head() {
  return "\n\n" + Sjis("*** ＯＲＶＡＳＹＳデータ削除ユーティリティ V1.00 ***") +
         "\n\n" + Sjis("データベースの番号は？ (?:ﾎﾞｰﾄﾞﾘｽﾄ  0:end)>");
}
std::string Tail() { return "\n" + Sjis("*** 終了しました。 ***") + "\n"; }

const char kBbs[] = "C:\\DB\\ORVA01.BBS";

// The sound host: records 1 and 3 live, 2 deleted; record 2's .txt still
// there, record 3 with both attachments.
struct Host {
  TempDir dir;
  std::string Path(const std::string& rel) const { return dir.Sub(rel); }

  Host() {
    WriteHostFile(Path("MES/define.cfg"), std::string(279, '\0'));
    WriteHostFile(Path("MES/channel.cfg"), "");
    WriteHostFile(Path("MES/boards.cfg"), "");
    WriteHostFile(Path("MES/orva.cfg"),
                  EncodeCatalogue({MakeEntry("Test", "TEST", "C:\\DB\\")}));
    WriteHostFile(Path("DB/ORVA01.CFG"),
                  EncodeFieldTable({MakeField("NAME", 0, 20)}));
    WriteHostFile(Path("DB/ORVA01.BBS"),
                  MakeDataRecord("first", false, 1) +
                      MakeDataRecord("second", true, 2) +
                      MakeDataRecord("third", false, 3));
    WriteHostFile(Path("DB/ORVA0002.txt"), "txt of record 2");
    WriteHostFile(Path("DB/ORVA0003.txt"), "txt of record 3");
    WriteHostFile(Path("DB/ORVA0003.bin"), "bin of record 3");
  }

  void Remove(const std::string& rel) const { ::unlink(Path(rel).c_str()); }
  void MakeDir(const std::string& rel) const {
    ASSERT_TRUE(ReplaceWithOddEntry(Path(rel), OddEntry::kDirectory));
  }
  void MakeFifo(const std::string& rel) const {
    ASSERT_TRUE(ReplaceWithOddEntry(Path(rel), OddEntry::kFifo));
  }
  void MakeLoop(const std::string& rel) const {
    ASSERT_TRUE(ReplaceWithOddEntry(Path(rel), OddEntry::kLoopingLink));
  }
  void MakeDangling(const std::string& rel) const {
    ASSERT_TRUE(ReplaceWithOddEntry(Path(rel), OddEntry::kDanglingLink));
  }
  void Write(const std::string& rel, const std::string& bytes,
             mode_t mode = 0644) const {
    Remove(rel);
    WriteHostFile(Path(rel), bytes, mode);
  }
};

std::string PseudoRandomBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

std::vector<std::string> LiveRecords(const std::string& file) {
  std::vector<std::string> out;
  for (size_t off = 0; off + 292 <= file.size(); off += 292) {
    std::string rec = file.substr(off, 292);
    if (rec[255] != '!') out.push_back(DefinedBytes(rec));
  }
  return out;
}

enum class Outcome { kUnchanged, kPurged };

struct Case {
  const char* label;
  std::function<void(const Host&)> damage;
  std::string input;
  std::string out;  // the whole output
  int exit_code;
  Outcome outcome;
  // For a purge: the entries of C:\DB\ afterwards, with what they hold
  // ("<dir>", "<fifo>", "<link>" or a file's bytes; "" for the data file
  // and the field table, checked apart).
  std::vector<std::pair<std::string, std::string>> db_after = {};
};

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(PurgeDamagedFilesTest, EachDamageEndsClearlyAndLosesNothing) {
  const std::string sound_lines = Lines(
      {"Data #   1", "Data #   2 is deleted.",
       "ORVA0002.TXT -> ORVA01.DEL\\0001\\ORVA0002.txt", "Data #   3",
       "ORVA0003.TXT -> ORVA0002.TXT", "ORVA0003.BIN -> ORVA0002.BIN"});
  // What a purge of the sound host leaves: record 2's .txt set aside,
  // record 3's attachments under its new number.
  const std::vector<std::pair<std::string, std::string>> sound_after = {
      {"ORVA0002.bin", "bin of record 3"},
      {"ORVA0002.txt", "txt of record 3"},
      {"ORVA01.DEL", "<dir>"},
      {"ORVA01.DEL/0001", "<dir>"},
      {"ORVA01.DEL/0001/ORVA0002.txt", "txt of record 2"}};
  const std::string cannot_open = Sjis(" を開けません");
  const std::string cannot_create = Sjis(" を作成できません");
  const std::string cannot_delete = Sjis(" を削除できません");
  const std::string missing = Sjis(" がありません");
  const std::string cannot_move = Sjis(" を移動できません");

  const std::vector<Case> cases = {
      {"sound host", [](const Host&) {}, "1\n",
       Head() + sound_lines + Tail(), 0, Outcome::kPurged, sound_after},
      {"typed answers of binary bytes", [](const Host&) {},
       PseudoRandomBytes(200, 5) + "\n0\n", "", 0, Outcome::kUnchanged},

      // The data file.
      {"data file cut short",
       [](const Host& h) {
         h.Write("DB/ORVA01.BBS", MakeDataRecord("first", false, 1) +
                                      MakeDataRecord("second", true, 2) +
                                      std::string(100, 'x'));
       },
       "1\n",
       Head() + Lines({"Data #   1", "Data #   2 is deleted."}) +
           "Runtime error 100: read cut short: " + kBbs + "\n",
       100, Outcome::kUnchanged},
      {"data file padded by one byte",
       [](const Host& h) {
         h.Write("DB/ORVA01.BBS", MakeDataRecord("first", false, 1) +
                                      MakeDataRecord("second", true, 2) +
                                      MakeDataRecord("third", false, 3) +
                                      std::string(1, '\0'));
       },
       "1\n",
       Head() + Lines({"Data #   1", "Data #   2 is deleted.", "Data #   3"}) +
           "Runtime error 100: read cut short: " + kBbs + "\n",
       100, Outcome::kUnchanged},
      {"length bytes above their maximum",
       [](const Host& h) {
         std::string r1 = MakeDataRecord("first", false, 1);
         r1[258] = static_cast<char>(200);  // Aux2, string[17]
         r1[277] = static_cast<char>(255);  // Aux4, string[14]
         h.Write("DB/ORVA01.BBS", r1 + MakeDataRecord("second", true, 2) +
                                      MakeDataRecord("third", false, 3));
       },
       "1\n", Head() + sound_lines + Tail(), 0, Outcome::kPurged, sound_after},
      {"data file of garbage",
       [](const Host& h) {
         std::string bytes = PseudoRandomBytes(292 * 3, 9);
         bytes[255] = 'x';
         bytes[292 + 255] = '!';
         bytes[584 + 255] = 'y';
         h.Write("DB/ORVA01.BBS", bytes);
       },
       "1\n", Head() + sound_lines + Tail(), 0, Outcome::kPurged, sound_after},
      {"data file is a directory", [](const Host& h) { h.MakeDir("DB/ORVA01.BBS"); },
       "1\n", Head() + kBbs + cannot_open + "\n" + Tail(), 1,
       Outcome::kUnchanged},
      {"data file is a FIFO", [](const Host& h) { h.MakeFifo("DB/ORVA01.BBS"); },
       "1\n", Head() + kBbs + cannot_open + "\n" + Tail(), 1,
       Outcome::kUnchanged},
      {"data file is a looping link",
       [](const Host& h) { h.MakeLoop("DB/ORVA01.BBS"); }, "1\n",
       Head() + kBbs + cannot_open + "\n" + Tail(), 1, Outcome::kUnchanged},
      {"data file is a dangling link",
       [](const Host& h) { h.MakeDangling("DB/ORVA01.BBS"); }, "1\n",
       Head() + kBbs + cannot_open + "\n" + Tail(), 1, Outcome::kUnchanged},

      // Attachments.
      {"deleted record's attachment is read-only",
       [](const Host& h) { h.Write("DB/ORVA0002.bin", "read-only", 0444); },
       "1\n",
       Head() +
           Lines({"Data #   1", "Data #   2 is deleted.",
                  "ORVA0002.TXT -> ORVA01.DEL\\0001\\ORVA0002.txt",
                  "ORVA0002.BIN -> ORVA01.DEL\\0001\\ORVA0002.bin", "Data #   3",
                  "ORVA0003.TXT -> ORVA0002.TXT", "ORVA0003.BIN -> ORVA0002.BIN"}) +
           Tail(),
       0, Outcome::kPurged,
       {{"ORVA0002.bin", "bin of record 3"},
        {"ORVA0002.txt", "txt of record 3"},
        {"ORVA01.DEL", "<dir>"},
        {"ORVA01.DEL/0001", "<dir>"},
        {"ORVA01.DEL/0001/ORVA0002.bin", "read-only"},
        {"ORVA01.DEL/0001/ORVA0002.txt", "txt of record 2"}}},
      {"deleted record's attachment name is a looping link",
       [](const Host& h) { h.MakeLoop("DB/ORVA0002.bin"); }, "1\n",
       Head() + "C:\\DB\\ORVA0002.bin" + cannot_move + "\n" + Tail(), 1,
       Outcome::kUnchanged},
      {"deleted record's attachment name is a directory",
       [](const Host& h) { h.MakeDir("DB/ORVA0002.BIN"); }, "1\n",
       Head() + "C:\\DB\\ORVA0002.BIN" + cannot_move + "\n" + Tail(), 1,
       Outcome::kUnchanged},
      {"deleted record's attachment in capitals",
       [](const Host& h) { h.Write("DB/ORVA0002.BIN", "capitals"); }, "1\n",
       Head() +
           Lines({"Data #   1", "Data #   2 is deleted.",
                  "ORVA0002.TXT -> ORVA01.DEL\\0001\\ORVA0002.txt",
                  "ORVA0002.BIN -> ORVA01.DEL\\0001\\ORVA0002.BIN", "Data #   3",
                  "ORVA0003.TXT -> ORVA0002.TXT", "ORVA0003.BIN -> ORVA0002.BIN"}) +
           Tail(),
       0, Outcome::kPurged,
       {{"ORVA0002.bin", "bin of record 3"},
        {"ORVA0002.txt", "txt of record 3"},
        {"ORVA01.DEL", "<dir>"},
        {"ORVA01.DEL/0001", "<dir>"},
        {"ORVA01.DEL/0001/ORVA0002.BIN", "capitals"},
        {"ORVA01.DEL/0001/ORVA0002.txt", "txt of record 2"}}},
      {"old name is a FIFO", [](const Host& h) { h.MakeFifo("DB/ORVA0003.bin"); },
       "1\n", Head() + "C:\\DB\\ORVA0003.bin" + cannot_move + "\n" + Tail(), 1,
       Outcome::kUnchanged},
      {"old name is a looping link",
       [](const Host& h) { h.MakeLoop("DB/ORVA0003.bin"); }, "1\n",
       Head() + "C:\\DB\\ORVA0003.bin" + cannot_move + "\n" + Tail(), 1,
       Outcome::kUnchanged},
      {"old name is read-only",
       [](const Host& h) { ::chmod(h.Path("DB/ORVA0003.bin").c_str(), 0444); },
       "1\n", Head() + sound_lines + Tail(), 0, Outcome::kPurged, sound_after},

      // Leftovers and the journal.
      {"leftover .BAK is a FIFO", [](const Host& h) { h.MakeFifo("DB/ORVA01.BAK"); },
       "1\n", Head() + "C:\\DB\\ORVA01.BAK" + cannot_create + "\n" + Tail(), 1,
       Outcome::kUnchanged},
      {"leftover .BAK is a looping link",
       [](const Host& h) { h.MakeLoop("DB/ORVA01.BAK"); }, "1\n",
       Head() + "C:\\DB\\ORVA01.BAK" + cannot_create + "\n" + Tail(), 1,
       Outcome::kUnchanged},
      {"leftover .$$$ is a looping link",
       [](const Host& h) { h.MakeLoop("DB/ORVA01.$$$"); }, "1\n",
       Head() + "C:\\DB\\ORVA01.$$$" + cannot_delete + "\n" + Tail(), 1,
       Outcome::kUnchanged},
      {"journal is a FIFO", [](const Host& h) { h.MakeFifo("DB/ORVA01.JNL"); },
       "1\n", Head() + "C:\\DB\\ORVA01.JNL" + cannot_create + "\n" + Tail(), 1,
       Outcome::kUnchanged},

      {"journal of garbage bytes",
       [](const Host& h) { h.Write("DB/ORVA01.JNL", PseudoRandomBytes(300, 17)); },
       // Not a beginning of a journal this program writes, but nothing in
       // the directory changed after it was made (no interim name, no run
       // folder, the data file older): it can only be one never committed,
       // and is dropped; the purge goes on from the old state.
       "1\n",
       "C:\\DB\\ORVA01.BBS" + Sjis(" の中断された処理を取り消しました") + "\n" +
           Head() + sound_lines + Tail(),
       0, Outcome::kPurged, sound_after},
      {"attachment names in capitals",
       [](const Host& h) {
         ASSERT_EQ(::rename(h.Path("DB/ORVA0003.bin").c_str(),
                            h.Path("DB/ORVA0003.BIN").c_str()), 0);
       },
       "1\n", Head() + sound_lines + Tail(), 0, Outcome::kPurged, sound_after},
      {"data file is missing",
       [](const Host& h) { h.Remove("DB/ORVA01.BBS"); }, "1\n", Head() + Tail(),
       0, Outcome::kUnchanged},
      {"database directory is missing",
       [](const Host& h) {
         h.Write("MES/orva.cfg",
                 EncodeCatalogue({MakeEntry("Test", "TEST", "C:\\GONE\\")}));
       },
       "1\n", std::string("C:\\GONE\\ORVA01.CFG") + missing + "\n", 1,
       Outcome::kUnchanged},
      {"directory without its final backslash",
       [](const Host& h) {
         h.Write("MES/orva.cfg",
                 EncodeCatalogue({MakeEntry("Test", "TEST", "C:\\DB")}));
       },
       "1\n", std::string("C:\\DBORVA01.CFG") + missing + "\n", 1,
       Outcome::kUnchanged},

      // The catalogue and the field table.
      {"catalogue cut short",
       [](const Host& h) {
         h.Write("MES/orva.cfg",
                 EncodeCatalogue({MakeEntry("Test", "TEST", "C:\\DB\\")}) +
                     std::string(100, 'x'));
       },
       "1\n", "Runtime error 100: read cut short: C:\\MES\\orva.cfg\n", 100,
       Outcome::kUnchanged},
      {"catalogue of eleven records",
       [](const Host& h) {
         h.Write("MES/orva.cfg",
                 EncodeCatalogue(std::vector<DatabaseEntry>(
                     11, MakeEntry("Test", "TEST", "C:\\DB\\"))));
       },
       "1\n",
       "C:\\MES\\orva.cfg" +
           Sjis(" に誤りがあります。-- データベース総数超過 --") + "\n",
       1, Outcome::kUnchanged},
      {"catalogue is a directory", [](const Host& h) { h.MakeDir("MES/orva.cfg"); },
       "1\n",
       Head() + "Number too large:    0 maximum.\n" +
           Sjis("データベースの番号は？ (?:ﾎﾞｰﾄﾞﾘｽﾄ  0:end)>") + Tail(),
       0, Outcome::kUnchanged},
      {"field count of 30000 in the catalogue",
       [](const Host& h) {
         DatabaseEntry e = MakeEntry("Test", "TEST", "C:\\DB\\");
         e.field_count = 30000;
         h.Write("MES/orva.cfg", EncodeCatalogue({e}));
       },
       "1\n", Head() + sound_lines + Tail(), 0, Outcome::kPurged, sound_after},
      {"field table cut short",
       [](const Host& h) {
         h.Write("DB/ORVA01.CFG",
                 EncodeFieldTable({MakeField("NAME", 0, 20)}) + "x");
       },
       "1\n", "Runtime error 100: read cut short: C:\\DB\\ORVA01.CFG\n", 100,
       Outcome::kUnchanged},
      {"field table of 33 records",
       [](const Host& h) {
         h.Write("DB/ORVA01.CFG", EncodeFieldTable(std::vector<FieldDef>(
                                      33, MakeField("NAME", 1, 2))));
       },
       "1\n",
       "C:\\DB\\ORVA01.CFG" +
           Sjis(" に誤りがあります。-- フィールド総数超過 --") + "\n",
       1, Outcome::kUnchanged},
      {"field table is a FIFO", [](const Host& h) { h.MakeFifo("DB/ORVA01.CFG"); },
       "1\n", std::string("C:\\DB\\ORVA01.CFG") + missing + "\n", 1,
       Outcome::kUnchanged},
      {"field table is a looping link",
       [](const Host& h) { h.MakeLoop("DB/ORVA01.CFG"); }, "1\n",
       std::string("C:\\DB\\ORVA01.CFG") + missing + "\n", 1,
       Outcome::kUnchanged},

      // The host's configuration files.
      {"define.cfg cut short",
       [](const Host& h) { h.Write("MES/define.cfg", std::string(100, '\0')); },
       "1\n", "Runtime error 100: read cut short: C:\\MES\\define.cfg\n", 100,
       Outcome::kUnchanged},
      {"channel.cfg is a directory",
       [](const Host& h) { h.MakeDir("MES/channel.cfg"); }, "1\n",
       std::string("C:\\MES\\channel.cfg") + missing + "\n", 1,
       Outcome::kUnchanged},
      {"channel.cfg of garbage with item counts above 20",
       [](const Host& h) {
         std::string bytes = PseudoRandomBytes(700 * 20, 13);
         for (size_t r = 0; r < 20; ++r) bytes[r * 700 + 699] = static_cast<char>(255);
         h.Write("MES/channel.cfg", bytes);
       },
       "1\n", Head() + sound_lines + Tail(), 0, Outcome::kPurged, sound_after},
      {"boards.cfg is a looping link",
       [](const Host& h) { h.MakeLoop("MES/boards.cfg"); }, "1\n",
       std::string("C:\\MES\\boards.cfg") + missing + "\n", 1,
       Outcome::kUnchanged},
      {"sleep.cfg cut short",
       [](const Host& h) { h.Write("MES/sleep.cfg", "short"); }, "1\n",
       "Runtime error 100: read cut short: C:\\MES\\sleep.cfg\n", 100,
       Outcome::kUnchanged},
      {"BSTAT.CFG is a FIFO",
       [](const Host& h) {
         ASSERT_EQ(::mkdir(h.Path("TXT").c_str(), 0755), 0);
         ASSERT_EQ(::mkdir(h.Path("TXT/txt").c_str(), 0755), 0);
         h.MakeFifo("TXT/txt/BSTAT.CFG");
       },
       "1\n", Head() + sound_lines + Tail(), 0, Outcome::kPurged, sound_after},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Host h;
    c.damage(h);
    const Snapshot before = TakeSnapshot(h.dir.path());
    auto data_of = [](const Snapshot& snap) {
      auto it = snap.find("DB/ORVA01.BBS");
      return it != snap.end() && it->second.kind == 'f' ? it->second.bytes
                                                        : std::string();
    };
    const std::string old_data = data_of(before);

    RunOptions opt;
    opt.env = {"BBSMES=C:\\MES\\", "BBSTXT=C:\\TXT\\",
               "ORVA_DRIVE_C=" + h.dir.path()};
    opt.cwd = h.dir.path();
    opt.input = c.input;
    // A hang is a failure of its own, not a stuck test run.
    opt.prefix = {"/usr/bin/timeout", "-s", "KILL", "60"};
    RunResult r = RunProgram("purge", opt);

    EXPECT_EQ(r.exit_code, c.exit_code);
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    } else {
      EXPECT_EQ(r.out.substr(0, Head().size()), Head());
    }
    const Snapshot after = TakeSnapshot(h.dir.path());
    if (c.outcome == Outcome::kUnchanged) {
      EXPECT_EQ(SnapshotDiff(before, after), "");
      continue;
    }

    // Nothing outside the database's directory changed.
    Snapshot before_rest, after_rest;
    for (const auto& [name, st] : before) {
      if (name.rfind("DB/", 0) != 0) before_rest[name] = st;
    }
    for (const auto& [name, st] : after) {
      if (name.rfind("DB/", 0) != 0) after_rest[name] = st;
    }
    EXPECT_EQ(SnapshotDiff(before_rest, after_rest), "");

    // The live records, in order, make the new data file, and none of
    // them carries the deletion mark.
    const std::string new_data = data_of(after);
    EXPECT_EQ(LiveRecords(new_data), LiveRecords(old_data));
    EXPECT_EQ(new_data.size(), LiveRecords(old_data).size() * 292);
    EXPECT_EQ(after.at("DB/ORVA01.CFG"), before.at("DB/ORVA01.CFG"));

    // Every attachment is where the rules put it, bytes and all; no work
    // file or journal is left.
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& [name, st] : after) {
      if (name.rfind("DB/", 0) != 0 || name == "DB/ORVA01.BBS" ||
          name == "DB/ORVA01.CFG") {
        continue;
      }
      std::string what = st.kind == 'd'   ? "<dir>"
                         : st.kind == 'p' ? "<fifo>"
                         : st.kind == 'l' ? "<link>"
                                          : st.bytes;
      got.emplace_back(name.substr(3), what);
    }
    EXPECT_EQ(got, c.db_after);
  }
}

}  // namespace
}  // namespace orva::testing
