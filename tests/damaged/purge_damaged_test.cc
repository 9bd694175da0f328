// Damaged host files under the purge utility, through the built program.
// Each case damages one file of a sound host and runs purge on database 1.
// A run that stops or refuses must leave every file of the host exactly as
// it was; a run that purges must leave the live records, in order, as the
// new data file, and every attachment's bytes still in the database's
// directory or its set-aside folder, where the rules put them.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/records.h"
#include "tests/damaged/damaged_host.h"
#include "tests/purge/purge_host.h"
#include "tests/support/host_files.h"
#include "tests/support/named_cases.h"
#include "tests/support/tree_snapshot.h"

namespace orva::testing {
namespace {

const char kBbs[] = "C:\\DB\\ORVA01.BBS";

// The sound host: records 1 and 3 live, 2 deleted; record 2's .txt still
// there, record 3 with both attachments.
class Host : public DamagedHost {
 public:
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

  RunResult Run(const std::string& input) const {
    return DamagedHost::Run("purge", {"BBSMES=C:\\MES\\", "BBSTXT=C:\\TXT\\"}, input);
  }
};

// What stands before the report: the banner block and the prompt.
std::string Start() { return Head() + Prompt(); }

std::vector<std::string> LiveRecords(const std::string& file) {
  std::vector<std::string> out;
  for (size_t off = 0; off + 292 <= file.size(); off += 292) {
    std::string rec = file.substr(off, 292);
    if (rec[255] != '!') out.push_back(DefinedBytes(rec));
  }
  return out;
}

// The records marked deleted, whole and in order.
std::string DroppedRecords(const std::string& file) {
  std::string out;
  for (size_t off = 0; off + 292 <= file.size(); off += 292) {
    if (file[off + 255] == '!') out += file.substr(off, 292);
  }
  return out;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

const std::string kCannotOpen = Sjis(" を開けません");
const std::string kCannotCreate = Sjis(" を作成できません");
const std::string kCannotDelete = Sjis(" を削除できません");
const std::string kMissing = Sjis(" がありません");
const std::string kCannotMove = Sjis(" を移動できません");

// A damage that stops the run or refuses the purge: the whole output, the
// exit code, and not one file changed.
struct StopCase : NamedCase {
  std::function<void(const Host&)> damage;
  std::string input;
  std::string out;  // the whole output; "" for typed garbage
  int exit_code;
};

std::vector<StopCase> StopCases() {
  return {
      {"TypedAnswersOfBinaryBytes", [](const Host&) {},
       PseudoRandomBytes(200, 5) + "\n0\n", "", 0},

      // The data file.
      {"DataFileCutShort",
       [](const Host& h) {
         h.Write("DB/ORVA01.BBS", MakeDataRecord("first", false, 1) +
                                      MakeDataRecord("second", true, 2) +
                                      std::string(100, 'x'));
       },
       "1\n",
       Start() + Lines({"Data #   1", "Data #   2 is deleted."}) +
           "Runtime error 100: read cut short: " + kBbs + "\n",
       100},
      {"DataFilePaddedByOneByte",
       [](const Host& h) {
         h.Write("DB/ORVA01.BBS", MakeDataRecord("first", false, 1) +
                                      MakeDataRecord("second", true, 2) +
                                      MakeDataRecord("third", false, 3) +
                                      std::string(1, '\0'));
       },
       "1\n",
       Start() + Lines({"Data #   1", "Data #   2 is deleted.", "Data #   3"}) +
           "Runtime error 100: read cut short: " + kBbs + "\n",
       100},
      {"DataFileIsADirectory", [](const Host& h) { h.MakeDir("DB/ORVA01.BBS"); },
       "1\n", Start() + kBbs + kCannotOpen + "\n" + Tail(), 1},
      {"DataFileIsAFIFO", [](const Host& h) { h.MakeFifo("DB/ORVA01.BBS"); },
       "1\n", Start() + kBbs + kCannotOpen + "\n" + Tail(), 1},
      {"DataFileIsALoopingLink", [](const Host& h) { h.MakeLoop("DB/ORVA01.BBS"); },
       "1\n", Start() + kBbs + kCannotOpen + "\n" + Tail(), 1},
      {"DataFileIsADanglingLink",
       [](const Host& h) { h.MakeDangling("DB/ORVA01.BBS"); }, "1\n",
       Start() + kBbs + kCannotOpen + "\n" + Tail(), 1},
      {"DataFileIsMissing", [](const Host& h) { h.Remove("DB/ORVA01.BBS"); }, "1\n",
       Start() + Tail(), 0},

      // Attachments.
      {"DeletedRecordsAttachmentNameIsALoopingLink",
       [](const Host& h) { h.MakeLoop("DB/ORVA0002.bin"); }, "1\n",
       Start() + "C:\\DB\\ORVA0002.bin" + kCannotMove + "\n" + Tail(), 1},
      {"DeletedRecordsAttachmentNameIsADirectory",
       [](const Host& h) { h.MakeDir("DB/ORVA0002.BIN"); }, "1\n",
       Start() + "C:\\DB\\ORVA0002.BIN" + kCannotMove + "\n" + Tail(), 1},
      {"OldNameIsAFIFO", [](const Host& h) { h.MakeFifo("DB/ORVA0003.bin"); }, "1\n",
       Start() + "C:\\DB\\ORVA0003.bin" + kCannotMove + "\n" + Tail(), 1},
      {"OldNameIsALoopingLink", [](const Host& h) { h.MakeLoop("DB/ORVA0003.bin"); },
       "1\n", Start() + "C:\\DB\\ORVA0003.bin" + kCannotMove + "\n" + Tail(), 1},

      // Leftovers and the journal.
      {"LeftoverBakIsAFIFO", [](const Host& h) { h.MakeFifo("DB/ORVA01.BAK"); }, "1\n",
       Start() + "C:\\DB\\ORVA01.BAK" + kCannotCreate + "\n" + Tail(), 1},
      {"LeftoverExchangeFileIsALoopingLink",
       [](const Host& h) { h.MakeLoop("DB/ORVA01.$$$"); }, "1\n",
       Start() + "C:\\DB\\ORVA01.$$$" + kCannotDelete + "\n" + Tail(), 1},
      {"JournalIsAFIFO", [](const Host& h) { h.MakeFifo("DB/ORVA01.JNL"); }, "1\n",
       Start() + "C:\\DB\\ORVA01.JNL" + kCannotCreate + "\n" + Tail(), 1},

      // The database's directory.
      {"DatabaseDirectoryIsMissing",
       [](const Host& h) {
         h.Write("MES/orva.cfg",
                 EncodeCatalogue({MakeEntry("Test", "TEST", "C:\\GONE\\")}));
       },
       "1\n", "C:\\GONE\\ORVA01.CFG" + kMissing + "\n", 1},
      {"DirectoryWithoutItsFinalBackslash",
       [](const Host& h) {
         h.Write("MES/orva.cfg", EncodeCatalogue({MakeEntry("Test", "TEST", "C:\\DB")}));
       },
       "1\n", "C:\\DBORVA01.CFG" + kMissing + "\n", 1},

      // The catalogue and the field table.
      {"CatalogueCutShort",
       [](const Host& h) {
         h.Write("MES/orva.cfg",
                 EncodeCatalogue({MakeEntry("Test", "TEST", "C:\\DB\\")}) +
                     std::string(100, 'x'));
       },
       "1\n", "Runtime error 100: read cut short: C:\\MES\\orva.cfg\n", 100},
      {"CatalogueOfElevenRecords",
       [](const Host& h) {
         h.Write("MES/orva.cfg", EncodeCatalogue(std::vector<DatabaseEntry>(
                                     11, MakeEntry("Test", "TEST", "C:\\DB\\"))));
       },
       "1\n",
       "C:\\MES\\orva.cfg" + Sjis(" に誤りがあります。-- データベース総数超過 --") + "\n",
       1},
      {"CatalogueIsADirectory", [](const Host& h) { h.MakeDir("MES/orva.cfg"); },
       "1\n", Start() + "Number too large:    0 maximum.\n" + Prompt() + Tail(), 0},
      {"FieldTableCutShort",
       [](const Host& h) {
         h.Write("DB/ORVA01.CFG", EncodeFieldTable({MakeField("NAME", 0, 20)}) + "x");
       },
       "1\n", "Runtime error 100: read cut short: C:\\DB\\ORVA01.CFG\n", 100},
      {"FieldTableOf33Records",
       [](const Host& h) {
         h.Write("DB/ORVA01.CFG",
                 EncodeFieldTable(std::vector<FieldDef>(33, MakeField("NAME", 1, 2))));
       },
       "1\n",
       "C:\\DB\\ORVA01.CFG" + Sjis(" に誤りがあります。-- フィールド総数超過 --") + "\n",
       1},
      {"FieldTableIsAFIFO", [](const Host& h) { h.MakeFifo("DB/ORVA01.CFG"); }, "1\n",
       "C:\\DB\\ORVA01.CFG" + kMissing + "\n", 1},
      {"FieldTableIsALoopingLink", [](const Host& h) { h.MakeLoop("DB/ORVA01.CFG"); },
       "1\n", "C:\\DB\\ORVA01.CFG" + kMissing + "\n", 1},

      // The host's configuration files.
      {"DefineCfgCutShort",
       [](const Host& h) { h.Write("MES/define.cfg", std::string(100, '\0')); }, "1\n",
       "Runtime error 100: read cut short: C:\\MES\\define.cfg\n", 100},
      {"ChannelCfgIsADirectory", [](const Host& h) { h.MakeDir("MES/channel.cfg"); },
       "1\n", "C:\\MES\\channel.cfg" + kMissing + "\n", 1},
      {"BoardsCfgIsALoopingLink", [](const Host& h) { h.MakeLoop("MES/boards.cfg"); },
       "1\n", "C:\\MES\\boards.cfg" + kMissing + "\n", 1},
      {"SleepCfgCutShort", [](const Host& h) { h.Write("MES/sleep.cfg", "short"); },
       "1\n", "Runtime error 100: read cut short: C:\\MES\\sleep.cfg\n", 100},
  };
}

class PurgeDamagedStopsTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(PurgeDamagedStopsTest, EndsClearlyAndChangesNothing) {
  const StopCase& c = GetParam();
  Host h;
  c.damage(h);
  const HostTree before = TreeOf(h.root(), TreeModes::kAll);
  RunResult r = h.Run(c.input);
  EXPECT_EQ(r.exit_code, c.exit_code);
  ExpectOutput(r, c.out, Start());
  EXPECT_EQ(TreeDiff(before, TreeOf(h.root(), TreeModes::kAll)), "");
}

INSTANTIATE_TEST_SUITE_P(Damages, PurgeDamagedStopsTest,
                         ::testing::ValuesIn(StopCases()), CaseName());

// A damage the purge goes through: its report, exit code 0, the live
// records in order, and every attachment where the rules put it.
struct PurgeCase : NamedCase {
  std::function<void(const Host&)> damage;
  std::string out;  // the whole output
  // The entries of C:\DB\ afterwards but the data file and the field table,
  // which are checked apart.
  HostTree db_after;
};

// A purge of the sound host: record 2's .txt set aside, record 3's
// attachments under its new number.
const std::string kSoundOut =
    Start() +
    Lines({"Data #   1", "Data #   2 is deleted.",
           "ORVA0002.TXT -> ORVA01.DEL\\0001\\ORVA0002.txt", "Data #   3",
           "ORVA0003.TXT -> ORVA0002.TXT", "ORVA0003.BIN -> ORVA0002.BIN"}) +
    Tail();
const HostTree kSoundAfter = {
    {"ORVA0002.bin", "rw:bin of record 3"},
    {"ORVA0002.txt", "rw:txt of record 3"},
    {"ORVA01.DEL", "<dir>"},
    {"ORVA01.DEL/0001", "<dir>"},
    {"ORVA01.DEL/0001/ORVA0002.txt", "rw:txt of record 2"}};

// The sound purge's output when record 2 has a .bin named `bin` too.
std::string OutWithDeletedBin(const std::string& bin) {
  return Start() +
         Lines({"Data #   1", "Data #   2 is deleted.",
                "ORVA0002.TXT -> ORVA01.DEL\\0001\\ORVA0002.txt",
                "ORVA0002.BIN -> ORVA01.DEL\\0001\\" + bin, "Data #   3",
                "ORVA0003.TXT -> ORVA0002.TXT", "ORVA0003.BIN -> ORVA0002.BIN"}) +
         Tail();
}

HostTree With(HostTree tree, const std::string& name, const std::string& entry) {
  tree[name] = entry;
  return tree;
}

std::vector<PurgeCase> PurgeCases() {
  return {
      {"SoundHost", [](const Host&) {}, kSoundOut, kSoundAfter},

      // The data file.
      {"LengthBytesAboveTheirMaximum",
       [](const Host& h) {
         std::string r1 = MakeDataRecord("first", false, 1);
         r1[258] = static_cast<char>(200);  // Aux2, string[17]
         r1[277] = static_cast<char>(255);  // Aux4, string[14]
         h.Write("DB/ORVA01.BBS", r1 + MakeDataRecord("second", true, 2) +
                                      MakeDataRecord("third", false, 3));
       },
       kSoundOut, kSoundAfter},
      {"DataFileOfGarbage",
       [](const Host& h) {
         std::string bytes = PseudoRandomBytes(292 * 3, 9);
         bytes[255] = 'x';
         bytes[292 + 255] = '!';
         bytes[584 + 255] = 'y';
         h.Write("DB/ORVA01.BBS", bytes);
       },
       kSoundOut, kSoundAfter},

      // Attachments.
      {"DeletedRecordsAttachmentIsReadOnly",
       [](const Host& h) { h.Write("DB/ORVA0002.bin", "read-only", 0444); },
       OutWithDeletedBin("ORVA0002.bin"),
       With(kSoundAfter, "ORVA01.DEL/0001/ORVA0002.bin", "ro:read-only")},
      {"DeletedRecordsAttachmentInCapitals",
       [](const Host& h) { h.Write("DB/ORVA0002.BIN", "capitals"); },
       OutWithDeletedBin("ORVA0002.BIN"),
       With(kSoundAfter, "ORVA01.DEL/0001/ORVA0002.BIN", "rw:capitals")},
      {"OldNameIsReadOnly",
       [](const Host& h) { ::chmod(h.Path("DB/ORVA0003.bin").c_str(), 0444); },
       kSoundOut, With(kSoundAfter, "ORVA0002.bin", "ro:bin of record 3")},
      // Not a beginning of a journal this program writes, but nothing in the
      // directory changed after it was made (no interim name, no run folder,
      // the data file older): it can only be one never committed, and is
      // dropped; the purge goes on from the old state.
      {"JournalOfGarbageBytes",
       [](const Host& h) { h.Write("DB/ORVA01.JNL", PseudoRandomBytes(300, 17)); },
       "C:\\DB\\ORVA01.BBS" + Sjis(" の中断された処理を取り消しました") + "\n" + kSoundOut,
       kSoundAfter},
      {"AttachmentNamesInCapitals",
       [](const Host& h) {
         ASSERT_EQ(::rename(h.Path("DB/ORVA0003.bin").c_str(),
                            h.Path("DB/ORVA0003.BIN").c_str()), 0);
       },
       kSoundOut, kSoundAfter},

      // The catalogue.
      {"FieldCountOf30000InTheCatalogue",
       [](const Host& h) {
         DatabaseEntry e = MakeEntry("Test", "TEST", "C:\\DB\\");
         e.field_count = 30000;
         h.Write("MES/orva.cfg", EncodeCatalogue({e}));
       },
       kSoundOut, kSoundAfter},

      // The host's configuration files.
      {"ChannelCfgOfGarbageWithItemCountsAbove20",
       [](const Host& h) {
         std::string bytes = PseudoRandomBytes(700 * 20, 13);
         for (size_t r = 0; r < 20; ++r) bytes[r * 700 + 699] = static_cast<char>(255);
         h.Write("MES/channel.cfg", bytes);
       },
       kSoundOut, kSoundAfter},
      {"BstatCfgIsAFIFO",
       [](const Host& h) {
         ASSERT_EQ(::mkdir(h.Path("TXT").c_str(), 0755), 0);
         ASSERT_EQ(::mkdir(h.Path("TXT/txt").c_str(), 0755), 0);
         h.MakeFifo("TXT/txt/BSTAT.CFG");
       },
       kSoundOut, kSoundAfter},
  };
}

class PurgeDamagedPurgesTest : public ::testing::TestWithParam<PurgeCase> {};

TEST_P(PurgeDamagedPurgesTest, LosesNothing) {
  const PurgeCase& c = GetParam();
  Host h;
  c.damage(h);
  const HostTree before = TreeOf(h.root(), TreeModes::kAll);
  const std::string old_data = ReadHostFile(h.Path("DB/ORVA01.BBS"));
  RunResult r = h.Run("1\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, c.out);
  const HostTree after = TreeOf(h.root(), TreeModes::kAll);

  // Nothing outside the database's directory changed.
  EXPECT_EQ(TreeDiff(Outside(before, "DB"), Outside(after, "DB")), "");

  // The live records, in order, make the new data file, and none of them
  // carries the deletion mark.
  const std::string new_data = ReadHostFile(h.Path("DB/ORVA01.BBS"));
  EXPECT_EQ(LiveRecords(new_data), LiveRecords(old_data));
  EXPECT_EQ(new_data.size(), LiveRecords(old_data).size() * 292);
  EXPECT_EQ(after.at("DB/ORVA01.CFG"), before.at("DB/ORVA01.CFG"));

  // The dropped records are kept in the run's folder, as they were.
  HostTree db = TreeOf(h.Path("DB"));
  const std::string dropped = "ORVA01.DEL/0001/dropped-records.bbs";
  EXPECT_EQ(db[dropped], "rw:" + DroppedRecords(old_data));
  db.erase(dropped);

  // Every attachment is where the rules put it, bytes and all; no work file
  // or journal is left.
  db.erase("ORVA01.BBS");
  db.erase("ORVA01.CFG");
  // The run's record lies in its first folder, which the runs file names.
  HostTree want = c.db_after;
  if (want.count("ORVA01.DEL/0001")) {
    want["ORVA01.DEL/0001/" + std::string(kRunRecordName)] = std::string("rw:") + kRunRecordText;
    want["ORVA01.DEL/runs.txt"] = RunsFileEntry(1, 1);
  }
  EXPECT_EQ(db, want);
}

INSTANTIATE_TEST_SUITE_P(Damages, PurgeDamagedPurgesTest,
                         ::testing::ValuesIn(PurgeCases()), CaseName());

}  // namespace
}  // namespace orva::testing
