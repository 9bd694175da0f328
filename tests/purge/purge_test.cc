// Purging a data file end to end through the built program: the report
// lines, the new data file, and where every attachment ends up.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/purge/purge_host.h"

namespace orva::testing {
namespace {

std::string Line(int n, bool deleted = false) {
  std::string num = std::to_string(n);
  return "Data #" + std::string(4 - num.size(), ' ') + num +
         (deleted ? " is deleted." : "") + "\n";
}

// An entry of the database directory before a run: a file holding its own
// name, or "ro" / "dir" for a read-only file or a directory.
struct Entry {
  std::string name;
  std::string kind = "rw";
};

void MakeEntries(const PurgeHost& host, const std::vector<Entry>& entries) {
  for (const auto& e : entries) {
    const std::string path = host.Path("DB/" + e.name);
    if (e.kind == "dir") {
      std::filesystem::create_directories(path);
    } else if (e.kind == "fifo") {
      ::mkfifo(path.c_str(), 0644);
    } else {
      WriteHostFile(path, e.name, e.kind == "ro" ? 0444 : 0644);
    }
  }
}

// Only the attachment names of a tree (ORVAnnnn.TXT / .BIN).
Tree Attachments(const Tree& tree) {
  Tree out;
  for (const auto& [name, what] : tree) {
    if (name.size() == 12 && name.compare(0, 4, "ORVA") == 0) out[name] = what;
  }
  return out;
}

std::vector<std::string> ExpectedRecords(const std::vector<Rec>& recs,
                                         const std::vector<int>& tags) {
  std::vector<std::string> out;
  for (int tag : tags) {
    for (const auto& r : recs) {
      if (r.tag == tag) out.push_back(DefinedBytes(MakeDataRecord(r.body, r.deleted, r.tag)));
    }
  }
  return out;
}

struct PurgeCase {
  const char* name;
  std::vector<Rec> recs;
  std::vector<Entry> before;
  std::string lines;                  // the run's report lines
  std::vector<int> kept;              // tags of the new file's records
  std::map<std::string, std::string> after;  // attachment -> what it holds
};

TEST(PurgeTest, CasesTable) {
  const std::vector<PurgeCase> cases = {
      {"empty data file", {}, {}, "", {}, {}},
      {"all deleted, attachments untouched",
       {{"a", true, 1}, {"b", true, 2}, {"c", true, 3}},
       {{"ORVA0001.txt"}, {"ORVA0003.bin"}},
       Line(1, true) + Line(2, true) + Line(3, true),
       {},
       {{"ORVA0001.TXT", "rw:ORVA0001.txt"}, {"ORVA0003.BIN", "rw:ORVA0003.bin"}}},
      {"none deleted, nothing renamed",
       {{"a", false, 1}, {"b", false, 2}, {"c", false, 3}},
       {{"ORVA0002.txt"}, {"ORVA0003.bin"}},
       Line(1) + Line(2) + Line(3),
       {1, 2, 3},
       {{"ORVA0002.TXT", "rw:ORVA0002.txt"}, {"ORVA0003.BIN", "rw:ORVA0003.bin"}}},
      {"second of three deleted, ORVA0003.bin follows",
       {{"a", false, 1}, {"b", true, 2}, {"c", false, 3}},
       {{"ORVA0003.bin"}},
       Line(1) + Line(2, true) + Line(3) + "ORVA0003.BIN -> ORVA0002.BIN\n",
       {1, 3},
       {{"ORVA0002.BIN", "rw:ORVA0003.bin"}}},
      {"attachment of the deleted record blocks the rename",
       {{"a", false, 1}, {"b", true, 2}, {"c", false, 3}},
       {{"ORVA0002.txt"}, {"ORVA0003.txt"}},
       Line(1) + Line(2, true) + Line(3),
       {1, 3},
       {{"ORVA0002.TXT", "rw:ORVA0002.txt"}, {"ORVA0003.TXT", "rw:ORVA0003.txt"}}},
      {"read-only attachment stays",
       {{"a", true, 1}, {"b", false, 2}},
       {{"ORVA0002.txt", "ro"}, {"ORVA0002.bin"}},
       Line(1, true) + Line(2) + "ORVA0002.BIN -> ORVA0001.BIN\n",
       {2},
       {{"ORVA0002.TXT", "ro:ORVA0002.txt"}, {"ORVA0001.BIN", "rw:ORVA0002.bin"}}},
      {"new name held by a directory or a read-only file blocks",
       {{"a", true, 1}, {"b", false, 2}},
       {{"ORVA0001.bin", "dir"}, {"ORVA0001.txt", "ro"},
        {"ORVA0002.bin"}, {"ORVA0002.txt"}},
       Line(1, true) + Line(2),
       {2},
       {{"ORVA0001.BIN", "<dir>"}, {"ORVA0001.TXT", "ro:ORVA0001.txt"},
        {"ORVA0002.BIN", "rw:ORVA0002.bin"}, {"ORVA0002.TXT", "rw:ORVA0002.txt"}}},
      {"names in any case",
       {{"a", false, 1}, {"b", true, 2}, {"c", false, 3}},
       {{"ORVA0003.TXT"}, {"orva0002.BIN"}, {"Orva0003.Bin"}},
       Line(1) + Line(2, true) + Line(3) + "ORVA0003.TXT -> ORVA0002.TXT\n",
       {1, 3},
       {{"ORVA0002.TXT", "rw:ORVA0003.TXT"}, {"ORVA0002.BIN", "rw:orva0002.BIN"},
        {"ORVA0003.BIN", "rw:Orva0003.Bin"}}},
      {"each freed name is taken by the next record",
       {{"a", true, 1}, {"b", false, 2}, {"c", false, 3}, {"d", false, 4}},
       {{"ORVA0002.txt"}, {"ORVA0003.txt"}, {"ORVA0004.txt"}, {"ORVA0003.bin"}},
       Line(1, true) + Line(2) + "ORVA0002.TXT -> ORVA0001.TXT\n" + Line(3) +
           "ORVA0003.TXT -> ORVA0002.TXT\nORVA0003.BIN -> ORVA0002.BIN\n" +
           Line(4) + "ORVA0004.TXT -> ORVA0003.TXT\n",
       {2, 3, 4},
       {{"ORVA0001.TXT", "rw:ORVA0002.txt"}, {"ORVA0002.TXT", "rw:ORVA0003.txt"},
        {"ORVA0003.TXT", "rw:ORVA0004.txt"}, {"ORVA0002.BIN", "rw:ORVA0003.bin"}}},
      {"a name held twice in two cases stays taken",
       {{"a", false, 1}, {"b", true, 2}, {"c", false, 3}, {"d", false, 4}},
       {{"ORVA0003.txt"}, {"orva0003.TXT"}, {"ORVA0004.txt"}},
       Line(1) + Line(2, true) + Line(3) + "ORVA0003.TXT -> ORVA0002.TXT\n" +
           Line(4),
       {1, 3, 4},
       {{"ORVA0002.TXT", "rw:ORVA0003.txt"}, {"ORVA0003.TXT", "rw:orva0003.TXT"},
        {"ORVA0004.TXT", "rw:ORVA0004.txt"}}},
      {"a blocked rename keeps blocking the next one",
       {{"a", true, 1}, {"b", false, 2}, {"c", false, 3}},
       {{"ORVA0001.txt"}, {"ORVA0002.txt"}, {"ORVA0003.txt"}},
       Line(1, true) + Line(2) + Line(3),
       {2, 3},
       {{"ORVA0001.TXT", "rw:ORVA0001.txt"}, {"ORVA0002.TXT", "rw:ORVA0002.txt"},
        {"ORVA0003.TXT", "rw:ORVA0003.txt"}}},
      {"only byte 255 carries the deletion mark",
       {{"!!!", false, 1}, {"short", true, 2}, {std::string(255, '!'), true, 3},
        {std::string(254, 'x') + "y", false, 4}},
       {},
       Line(1) + Line(2, true) + Line(3, true) + Line(4),
       {1, 4},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PurgeHost host;
    host.SetSingleDatabase(c.recs);
    MakeEntries(host, c.before);
    RunResult r = host.Run("1\n");
    EXPECT_EQ(r.out, Head() + Prompt() + c.lines + Tail());
    EXPECT_EQ(r.exit_code, 0);
    Tree tree = host.DbTree();
    EXPECT_EQ(Attachments(tree), Tree(c.after.begin(), c.after.end()));
    ASSERT_TRUE(tree.count("ORVA01.BBS"));
    EXPECT_EQ(DefinedRecords(ReadHostFile(host.Path("DB/ORVA01.BBS"))),
              ExpectedRecords(c.recs, c.kept));
    EXPECT_EQ(ReadHostFile(host.Path("DB/ORVA01.BBS")).size(), 292 * c.kept.size());
    EXPECT_FALSE(tree.count("ORVA01.BAK"));
    EXPECT_FALSE(tree.count("ORVA01.$$$"));
    EXPECT_FALSE(tree.count("ORVA01.JNL"));
  }
}

TEST(PurgeTest, NewRecordHoldsOnlyItsDefinedBytes) {
  PurgeHost host;
  // A live record with stray bytes after every text, a length byte above
  // its field's maximum, and a "Z" in byte 255 beyond a short body.
  std::string rec(292, '\xEE');
  rec[0] = 3;
  rec[255] = 'Z';
  rec[256] = 0x34;
  rec[257] = 0x12;
  rec[258] = static_cast<char>(200);  // Aux2 is string[17]
  rec[276] = 0x7F;
  rec[277] = 2;
  host.SetSingleDatabase({});
  WriteHostFile(host.Path("DB/ORVA01.BBS"),
                MakeDataRecord("gone", true, 9) + rec);
  RunResult r = host.Run("1\n");
  EXPECT_EQ(r.exit_code, 0);
  std::string want(292, '\0');
  want.replace(0, 4, rec.substr(0, 4));
  want[256] = 0x34;
  want[257] = 0x12;
  want[258] = 17;
  want.replace(259, 17, rec.substr(259, 17));
  want[276] = 0x7F;
  want.replace(277, 3, rec.substr(277, 3));
  EXPECT_EQ(ReadHostFile(host.Path("DB/ORVA01.BBS")), want);
}

TEST(PurgeTest, IncompleteLastRecordChangesNothing) {
  PurgeHost host;
  host.SetSingleDatabase({});
  const std::string data =
      DataFile({{"a", false, 1}, {"b", true, 2}, {"c", false, 3}}) +
      std::string(100, 'q');
  WriteHostFile(host.Path("DB/ORVA01.BBS"), data);
  MakeEntries(host, {{"ORVA0003.txt"}});
  Tree before = host.DbTree();
  RunResult r = host.Run("1\n");
  EXPECT_EQ(r.out, Head() + Prompt() + Line(1) + Line(2, true) + Line(3) +
                       "Runtime error 100: read cut short: C:\\DB\\ORVA01.BBS\n");
  EXPECT_EQ(r.exit_code, 100);
  EXPECT_EQ(host.DbTree(), before);
}

TEST(PurgeTest, LeftoversBesideDataFileInPlaceAreDeleted) {
  PurgeHost host;
  host.SetSingleDatabase({{"a", true, 1}, {"b", false, 2}});
  MakeEntries(host, {{"ORVA01.BAK"}, {"ORVA01.$$$"}, {"ORVA0002.txt"}});
  RunResult r = host.Run("1\n");
  EXPECT_EQ(r.out, Head() + Prompt() + Line(1, true) + Line(2) +
                       "ORVA0002.TXT -> ORVA0001.TXT\n" + Tail());
  EXPECT_EQ(r.exit_code, 0);
  Tree tree = host.DbTree();
  EXPECT_EQ(tree.size(), 3u);  // CFG, BBS, ORVA0001.TXT
  EXPECT_EQ(tree["ORVA0001.TXT"], "rw:ORVA0002.txt");
}

TEST(PurgeTest, LeftoverWorkFileDeletedEvenWithoutDataFile) {
  PurgeHost host;
  host.SetCatalogue({MakeEntry("Test", "TEST", "C:\\DB\\")});
  MakeEntries(host, {{"ORVA01.BAK"}});
  RunResult r = host.Run("1\n");
  EXPECT_EQ(r.out, Head() + Prompt() + Tail());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(host.DbTree().count("ORVA01.BAK"));
}

TEST(PurgeTest, LargestAcceptedFile) {
  PurgeHost host;
  std::vector<Rec> recs;
  for (int i = 1; i <= 9999; ++i) recs.push_back({"r", i == 1, i});
  host.SetSingleDatabase(recs);
  MakeEntries(host, {{"ORVA9999.bin"}});
  RunResult r = host.Run("1\n");
  EXPECT_EQ(r.exit_code, 0);
  const std::string tail = Line(9999) + "ORVA9999.BIN -> ORVA9998.BIN\n" + Tail();
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(ReadHostFile(host.Path("DB/ORVA01.BBS")).size(), 9998u * 292);
  EXPECT_EQ(host.DbTree()["ORVA9998.BIN"], "rw:ORVA9999.bin");
}

// Cases where the database cannot be purged: one line, the closing line,
// exit code 1, and nothing changed.
struct RefusalCase {
  const char* name;
  std::vector<Rec> recs;       // the data file, unless no_data
  bool no_data = false;
  std::vector<Entry> entries;  // more entries of the directory
  std::function<void(PurgeHost*)> more;
  std::string line;
};

TEST(PurgeTest, RefusalsTable) {
  const std::vector<Rec> two = {{"a", true, 1}, {"b", false, 2}};
  const std::vector<RefusalCase> cases = {
      {"read-only data file", two, false, {{"ORVA0002.txt"}},
       [](PurgeHost* h) { ::chmod(h->Path("DB/ORVA01.BBS").c_str(), 0444); },
       "C:\\DB\\ORVA01.BBS" + Sjis(" を開けません")},
      {"data file is a directory", {}, true, {{"ORVA01.BBS", "dir"}}, nullptr,
       "C:\\DB\\ORVA01.BBS" + Sjis(" を開けません")},
      {"work file name is a directory", two, false, {{"ORVA01.BAK", "dir"}}, nullptr,
       "C:\\DB\\ORVA01.BAK" + Sjis(" を作成できません")},
      {"work file name is a FIFO", two, false, {{"ORVA01.BAK", "fifo"}}, nullptr,
       "C:\\DB\\ORVA01.BAK" + Sjis(" を作成できません")},
      {"read-only work file", two, false, {{"ORVA01.BAK", "ro"}}, nullptr,
       "C:\\DB\\ORVA01.BAK" + Sjis(" を作成できません")},
      {"journal name is a directory", two, false, {{"ORVA01.JNL", "dir"}}, nullptr,
       "C:\\DB\\ORVA01.JNL" + Sjis(" を作成できません")},
      {"read-only exchange leftover", two, false, {{"ORVA01.$$$", "ro"}}, nullptr,
       "C:\\DB\\ORVA01.$$$" + Sjis(" を削除できません")},
      {"exchange leftover is a directory", two, false, {{"ORVA01.$$$", "dir"}}, nullptr,
       "C:\\DB\\ORVA01.$$$" + Sjis(" を削除できません")},
      {"exchange leftover is a FIFO", two, false, {{"ORVA01.$$$", "fifo"}}, nullptr,
       "C:\\DB\\ORVA01.$$$" + Sjis(" を削除できません")},
      {"old data of an interrupted exchange", {}, true,
       {{"ORVA01.$$$"}, {"ORVA01.BAK"}, {"ORVA0002.txt"}}, nullptr,
       "C:\\DB\\ORVA01.$$$" + Sjis(" は中断された交換の旧データのため削除しません")},
      {"old data of an interrupted exchange, alone", {}, true,
       {{"ORVA01.$$$"}}, nullptr,
       "C:\\DB\\ORVA01.$$$" + Sjis(" は中断された交換の旧データのため削除しません")},
      {"more records than attachment names", {}, false, {{"ORVA0002.txt"}},
       [](PurgeHost* h) {
         WriteHostFile(h->Path("DB/ORVA01.BBS"),
                       std::string(292 * 10000, '\0'));
       },
       "C:\\DB\\ORVA01.BBS" + Sjis(" のレコード数が 9999 を超えています")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PurgeHost host;
    host.SetCatalogue({MakeEntry("Test", "TEST", "C:\\DB\\")});
    if (!c.no_data) WriteHostFile(host.Path("DB/ORVA01.BBS"), DataFile(c.recs));
    MakeEntries(host, c.entries);
    if (c.more) c.more(&host);
    Tree before = host.DbTree();
    RunResult r = host.Run("1\n");
    EXPECT_EQ(r.out, Head() + Prompt() + c.line + "\n" + Tail());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(host.DbTree(), before);
  }
}

TEST(PurgeTest, DatabaseInUseIsLeftAlone) {
  PurgeHost host;
  host.SetSingleDatabase({{"a", true, 1}, {"b", false, 2}});
  MakeEntries(host, {{"ORVA0002.bin"}});
  Tree before = host.DbTree();
  // Another run holds the database's lock.
  RunResult r;
  {
    HeldDirectoryLock lock(host.Path("DB"));
    ASSERT_TRUE(lock.held());
    r = host.Run("1\n");
  }
  EXPECT_EQ(r.out, Head() + Prompt() + "C:\\DB\\ORVA01.BBS" + Sjis(" は使用中です") +
                       "\n" + Tail());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(host.DbTree(), before);
}

}  // namespace
}  // namespace orva::testing
