// fieldview --database=X --format=json|csv: the layout as data, read back
// by python3's json and csv modules and held against the drawing of the
// same database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fieldview/fieldview_host.h"
#include "tests/support/host_builder.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

// Reads the data as a program would and prints it back, one line per row:
// each database (number, short name, title, field bytes, record bytes),
// then each of its fields (name, offset, length, kind); texts as the hex
// of their UTF-8, so that any character compares. Any departure from the
// format fails. `what` is "one" for one database's data, "all" for every
// database's.
constexpr char kReader[] = R"PY(
import csv, io, json, sys
kind, path, what = sys.argv[1], sys.argv[2], sys.argv[3]
text = open(path, 'rb').read().decode('utf-8')
def s(v):
    assert isinstance(v, str), v
    return v.encode('utf-8').hex() or '-'
def n(v):
    assert isinstance(v, int) and not isinstance(v, bool), v
    return str(v)
rows = []
def database(d):
    assert list(d) == ['number', 'short_name', 'title', 'field_bytes',
                       'record_bytes', 'fields'], list(d)
    rows.append([n(d['number']), s(d['short_name']), s(d['title']),
                 n(d['field_bytes']), n(d['record_bytes'])])
    for f in d['fields']:
        assert list(f) == ['name', 'offset', 'length', 'kind'], list(f)
        rows.append([s(f['name']), n(f['offset']), n(f['length']), f['kind']])
if kind == 'json':
    d = json.loads(text)
    if what == 'all':
        assert list(d) == ['databases'], list(d)
        for db in d['databases']:
            database(db)
    else:
        database(d)
else:
    assert text.endswith('\r\n'), 'lines end in CR LF'
    table = list(csv.reader(io.StringIO(text, newline=''), strict=True))
    assert table[0] == ['number', 'short_name', 'title', 'field_bytes',
                        'record_bytes', 'field_name', 'offset', 'length',
                        'kind'], table[0]
    assert all(len(r) == 9 for r in table), table
    seen, last = [], None
    for r in table[1:]:
        if r[:5] != last:
            last = r[:5]
            assert r[0] not in seen, 'a database in one run of lines'
            seen.append(r[0])
            rows.append([n(int(r[0])), s(r[1]), s(r[2]), n(int(r[3])),
                         n(int(r[4]))])
        if r[5:] == ['', '', '', '']:
            continue
        rows.append([s(r[5]), n(int(r[6])), n(int(r[7])), r[8]])
    assert what == 'all' or len(seen) == 1, seen
for r in rows:
    print(' '.join(r))
)PY";

std::string Hex(const std::string& utf8) {
  if (utf8.empty()) return "-";
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : utf8) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

struct Field {
  std::string name;  // UTF-8
  int offset;
  int length;
  std::string kind;
};

struct Expected {
  int number;
  std::string short_name;  // UTF-8
  std::string title;       // UTF-8
  int size;
  std::vector<Field> fields;

  std::string Rows() const {
    // A record of the data file takes 292 bytes whatever its fields take.
    std::string out = std::to_string(number) + " " + Hex(short_name) + " " +
                      Hex(title) + " " + std::to_string(size) + " 292\n";
    for (const Field& f : fields) {
      out += Hex(f.name) + " " + std::to_string(f.offset) + " " +
             std::to_string(f.length) + " " + f.kind + "\n";
    }
    return out;
  }
};

// What python3 reads in the data.
std::string ReadBack(const std::string& format, const std::string& data,
                     const std::string& what = "one") {
  const std::string python = FindOnPath("python3");
  EXPECT_FALSE(python.empty()) << "python3 reads the data back";
  TempDir dir;
  WriteHostFile(dir.Sub("data"), data);
  RunOptions options;
  options.env = {"PATH=/usr/bin:/bin"};
  options.args = {"-c", kReader, format, dir.Sub("data"), what};
  RunResult r = RunProgram(python, options);
  EXPECT_EQ(r.exit_code, 0) << r.err << "\n" << data;
  return r.out;
}

const char* const kFormats[] = {"json", "csv"};

// The fields as the drawing shows them: a capital starts a field, small
// letters continue it; and the bytes the totals line counts.
Expected FromDrawing(const std::string& out) {
  Expected e{};
  EXPECT_EQ(out.rfind(Head(), 0), 0u) << Show(out);
  std::string body = out.substr(Head().size());
  const std::string used = Sjis("使用済みフィールド ");
  const size_t totals = body.find(used);
  EXPECT_NE(totals, std::string::npos) << Show(out);
  e.size = std::atoi(body.c_str() + totals + used.size());
  std::string letters;
  std::string rows = body.substr(0, totals);
  for (const std::string& ruler : {Ruler(), ShortRuler()}) {
    for (size_t at = rows.find(ruler); at != std::string::npos;
         at = rows.find(ruler, at)) {
      rows.erase(at, ruler.size());
    }
  }
  for (char c : rows) {
    if (c != '\n') letters += c;
  }
  for (size_t i = 0; i < letters.size(); ++i) {
    const char c = letters[i];
    if (c >= 'A' && c <= 'Z') {
      const char* kind = c == 'S'   ? "text"
                         : c == 'I' ? "integer"
                         : c == 'R' ? "real"
                         : c == 'L' ? "long"
                                    : "?";
      e.fields.push_back({"", static_cast<int>(i), 1, kind});
    } else {
      EXPECT_FALSE(e.fields.empty()) << letters;
      if (!e.fields.empty()) ++e.fields.back().length;
    }
  }
  EXPECT_EQ(static_cast<int>(letters.size()), e.size);
  return e;
}

struct DemoDatabase : NamedCase {
  int number;
  std::vector<std::string> names;  // of the fields, as the demo host has them
};

const DemoDatabase kDemoDatabases[] = {
    {"Member", 1, {"氏名", "年齢", "入会日", "ﾒﾓ"}},
    {"Sales", 2, {"日付", "金額", "担当"}},
    {"Memo", 3, {"表題"}},
};

class DemoLayoutDataTest : public ::testing::TestWithParam<DemoDatabase> {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(BuildHostFromFile(
        std::string(ORVA_SOURCE_DIR) + "/sample/demo.host", host_.path(),
        &error))
        << error;
  }
  RunResult Run(std::vector<std::string> args,
                std::vector<std::string> env = {}) const {
    RunOptions options;
    options.env = {"BBSMES=C:\\BBS\\", "ORVA_DRIVE_C=" + host_.path()};
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.args = std::move(args);
    return RunProgram("fieldview", options);
  }
  // What the drawing and the list show of a database.
  Expected Shown(const DemoDatabase& db) const {
    const std::string number = std::to_string(db.number);
    Expected expected = FromDrawing(Run({"-d", number}).out);
    expected.number = db.number;
    // The list line: nnnn, ": ", the short name in nine places, the title.
    const std::string list = Run({"--list"}).out;
    const std::string line_start = "000" + number + ": ";
    const size_t at = list.find(line_start);
    EXPECT_NE(at, std::string::npos) << Show(list);
    if (at == std::string::npos) return expected;
    const std::string line =
        list.substr(at + line_start.size(),
                    list.find('\n', at) - at - line_start.size());
    std::string short_name = line.substr(0, 9);
    short_name.erase(short_name.find_last_not_of(' ') + 1);
    expected.short_name = short_name;
    expected.title = Show(line.substr(9));
    EXPECT_EQ(expected.fields.size(), db.names.size());
    for (size_t k = 0; k < db.names.size() && k < expected.fields.size(); ++k) {
      expected.fields[k].name = db.names[k];
    }
    return expected;
  }
  TempDir host_;
};

// Every database of the demo host: the data says what the drawing and the
// list show.
TEST_P(DemoLayoutDataTest, MatchesTheDrawingAndTheList) {
  const DemoDatabase& db = GetParam();
  const std::string number = std::to_string(db.number);
  const Expected expected = Shown(db);

  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    RunResult r = Run({"--database=" + number, std::string("--format=") + format});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadBack(format, r.out), expected.Rows()) << r.out;
    if (std::string(format) == "csv") {
      for (size_t end = r.out.find('\n'); end != std::string::npos;
           end = r.out.find('\n', end + 1)) {
        EXPECT_EQ(r.out[end - 1], '\r') << "lines end in CR LF";
      }
    }
    // Data bytes do not depend on the console's presentation.
    for (const char* console : {"utf-8", "sjis"}) {
      RunResult again =
          Run({"-d", number, std::string("--format=") + format},
              {std::string("ORVA_CONSOLE=") + console});
      EXPECT_EQ(again.out, r.out) << console;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Databases, DemoLayoutDataTest,
                         ::testing::ValuesIn(kDemoDatabases), CaseName());

class AllLayoutsDataTest : public DemoLayoutDataTest {};

// Without --database: every database of the demo host in one document, in
// catalogue order, each as the drawing and the list show it.
TEST_F(AllLayoutsDataTest, EveryDatabaseInOneDocument) {
  std::string expected;
  for (const DemoDatabase& db : kDemoDatabases) expected += Shown(db).Rows();
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    RunResult r = Run({std::string("--format=") + format});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadBack(format, r.out, "all"), expected) << r.out;
  }
}

// The exact bytes of each format, for one small database.
TEST(LayoutDataTest, ExactBytes) {
  FieldviewHost host;
  host.WriteCatalogue({MakeEntry(
      "Notes", "NOTE", "D:\\DB\\",
      {MakeField("TITLE", FieldDef::kText, 10),
       MakeField("COUNT", FieldDef::kInteger, 2)})});
  RunOptions options;
  options.env = {"BBSMES=D:\\", "ORVA_DRIVE_D=" + host.dir.path()};
  options.args = {"-d", "note", "--format=json"};
  RunResult json = RunProgram("fieldview", options);
  EXPECT_EQ(json.out,
            "{\n"
            "  \"number\": 1,\n"
            "  \"short_name\": \"NOTE\",\n"
            "  \"title\": \"Notes\",\n"
            "  \"field_bytes\": 12,\n"
            "  \"record_bytes\": 292,\n"
            "  \"fields\": [\n"
            "    {\"name\": \"TITLE\", \"offset\": 0, \"length\": 10, "
            "\"kind\": \"text\"},\n"
            "    {\"name\": \"COUNT\", \"offset\": 10, \"length\": 2, "
            "\"kind\": \"integer\"}\n"
            "  ]\n"
            "}\n");
  options.args = {"-d", "1", "--format=csv"};
  RunResult csv = RunProgram("fieldview", options);
  EXPECT_EQ(csv.out,
            "number,short_name,title,field_bytes,record_bytes,field_name,"
            "offset,length,kind\r\n"
            "1,NOTE,Notes,12,292,TITLE,0,10,text\r\n"
            "1,NOTE,Notes,12,292,COUNT,10,2,integer\r\n");
}

// The exact bytes of every database's data: two databases, one without
// fields.
TEST(LayoutDataTest, ExactBytesOfEveryDatabase) {
  FieldviewHost host;
  host.WriteCatalogue(
      {MakeEntry("Notes", "NOTE", "D:\\DB\\",
                 {MakeField("TITLE", FieldDef::kText, 10)}),
       MakeEntry("Empty", "EMPTY", "D:\\DB\\")});
  RunOptions options;
  options.env = {"BBSMES=D:\\", "ORVA_DRIVE_D=" + host.dir.path()};
  options.args = {"--format=json"};
  RunResult json = RunProgram("fieldview", options);
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_EQ(json.out,
            "{\n"
            "  \"databases\": [\n"
            "    {\n"
            "      \"number\": 1,\n"
            "      \"short_name\": \"NOTE\",\n"
            "      \"title\": \"Notes\",\n"
            "      \"field_bytes\": 10,\n"
            "      \"record_bytes\": 292,\n"
            "      \"fields\": [\n"
            "        {\"name\": \"TITLE\", \"offset\": 0, \"length\": 10, "
            "\"kind\": \"text\"}\n"
            "      ]\n"
            "    },\n"
            "    {\n"
            "      \"number\": 2,\n"
            "      \"short_name\": \"EMPTY\",\n"
            "      \"title\": \"Empty\",\n"
            "      \"field_bytes\": 0,\n"
            "      \"record_bytes\": 292,\n"
            "      \"fields\": []\n"
            "    }\n"
            "  ]\n"
            "}\n");
  options.args = {"--format=csv"};
  RunResult csv = RunProgram("fieldview", options);
  EXPECT_EQ(csv.exit_code, 0);
  EXPECT_EQ(csv.out,
            "number,short_name,title,field_bytes,record_bytes,field_name,"
            "offset,length,kind\r\n"
            "1,NOTE,Notes,10,292,TITLE,0,10,text\r\n"
            "2,EMPTY,Empty,0,292,,,,\r\n");
  // A catalogue of no database: an empty list, a header alone.
  FieldviewHost none;
  none.WriteCatalogue({});
  options.env = {"BBSMES=D:\\", "ORVA_DRIVE_D=" + none.dir.path()};
  options.args = {"--format=json"};
  EXPECT_EQ(RunProgram("fieldview", options).out, "{\n  \"databases\": []\n}\n");
  options.args = {"--format=csv"};
  EXPECT_EQ(RunProgram("fieldview", options).out,
            "number,short_name,title,field_bytes,record_bytes,field_name,"
            "offset,length,kind\r\n");
}

// Texts that need the formats' escapes and quotes, a character cut in
// half, tables that the catalogue holds without a definition source (an
// unknown attribute code, widths of 0 and below), and a database without
// fields.
TEST(LayoutDataTest, OddTextsAndTables) {
  FieldviewHost host;
  DatabaseEntry odd = MakeEntry(
      "Say \"hi\", \\ \t\x8c\x66", "Q,\"X", "D:\\X\\",
      {MakeField("a,b", FieldDef::kText, 5),
       MakeField("\"n\"", FieldDef::kInteger, 0),
       MakeField("x\r\ny", FieldDef::kReal, 0),
       MakeField("cut\x88", FieldDef::kText, 0),
       MakeField("strange", 9, 50),
       MakeField("minus", FieldDef::kText, -7),
       MakeField("short L", FieldDef::kLong, 0, 1, 0, /*long_flag=*/0),
       MakeField("long L", FieldDef::kLong, 0, 1, 0, /*long_flag=*/1)});
  DatabaseEntry empty = MakeEntry("", "EMPTY", "D:\\X\\");
  host.WriteCatalogue({odd, empty});

  const Expected odd_expected{
      1, "Q,\"X", "Say \"hi\", \\ \t掲", 31,
      {{"a,b", 0, 5, "text"},
       {"\"n\"", 5, 2, "integer"},
       {"x\r\ny", 7, 4, "real"},
       {"cut\xEF\xBF\xBD", 11, 0, "text"},
       {"strange", 11, 0, "unknown"},
       {"minus", 11, 0, "text"},
       {"short L", 11, 2, "long"},
       {"long L", 13, 18, "long"}}};
  const Expected empty_expected{2, "EMPTY", "", 0, {}};
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    RunOptions options;
    options.env = {"BBSMES=D:\\", "ORVA_DRIVE_D=" + host.dir.path()};
    options.args = {"-d", "1", std::string("--format=") + format};
    RunResult r = RunProgram("fieldview", options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(ReadBack(format, r.out), odd_expected.Rows()) << r.out;
    options.args = {"-d", "2", std::string("--format=") + format};
    r = RunProgram("fieldview", options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(ReadBack(format, r.out), empty_expected.Rows()) << r.out;
  }
}

// What stops the start-up goes to standard error, in UTF-8, one note per
// line, after the line on its Linux side that the drawing's run writes too;
// standard output stays empty.
TEST(LayoutDataTest, StopsGoToStandardError) {
  FieldviewHost wrong_source;
  wrong_source.WriteCatalogue({MakeEntry("Test", "TEST", "D:\\DB\\")});
  wrong_source.WriteSource("DB", 1, "A\r\nX5\r\nTRUE\r\nEQ\r\n");
  FieldviewHost eleven;
  std::vector<DatabaseEntry> entries;
  for (int i = 1; i <= 11; ++i) {
    entries.push_back(MakeEntry("T", "DB" + std::to_string(i), "D:\\X\\"));
  }
  eleven.WriteCatalogue(entries);
  for (const FieldviewHost* host : {&wrong_source, &eleven}) {
    // The drawing's run writes the stop on standard output.
    RunResult drawn = host->Run("");
    ASSERT_EQ(drawn.exit_code, 1);
    ASSERT_NE(drawn.err, "");
    std::string notes = drawn.err;
    const std::string text = Show(drawn.out);
    for (size_t start = 0, end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
      notes += "fieldview: " + text.substr(start, end - start) + "\n";
    }
    for (const char* format : kFormats) {
      for (std::vector<std::string> args :
           {std::vector<std::string>{"-d", "1"}, std::vector<std::string>{}}) {
        RunOptions options;
        options.env = {"BBSMES=D:\\", "ORVA_DRIVE_D=" + host->dir.path()};
        args.push_back(std::string("--format=") + format);
        options.args = args;
        RunResult r = RunProgram("fieldview", options);
        EXPECT_EQ(r.exit_code, 1) << format << args.size();
        EXPECT_EQ(r.out, "") << format << args.size();
        EXPECT_EQ(r.err, notes) << format << args.size();
      }
    }
  }
}

// Standard output that cannot be written is a failure, never a success.
TEST(LayoutDataTest, ClosedStandardOutputIsAFailure) {
  FieldviewHost host;
  host.WriteCatalogue({MakeEntry("Test", "TEST", "D:\\DB\\")});
  RunOptions options;
  options.env = {"BBSMES=D:\\", "ORVA_DRIVE_D=" + host.dir.path()};
  options.args = {"-d", "1", "--format=json"};
  options.prefix = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >&-"};
  RunResult r = RunProgram("fieldview", options);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.err.rfind("fieldview: Runtime error 101: ", 0), 0u) << r.err;
}

}  // namespace
}  // namespace orva::testing
