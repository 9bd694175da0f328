// purge --report on the real binary: every line a JSON object that python3's
// json module reads; the records and moves of a purge as its run record
// has them, the preview's the same, and the undo's the purge's turned
// round; to standard output alone with --report=-.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/purge/purge_host.h"
#include "tests/support/sample_host.h"

namespace orva::testing {
namespace {

// Reads the report (argv[2]) and the run's record (argv[3]) of database
// argv[4] and holds one against the other for a purge, its preview, or its
// undo (argv[1]); prints "ok", or what differs.
const char kChecker[] = R"PY(
import json, sys
kind, report, record, number = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
lines = [json.loads(l) for l in open(report, encoding="utf-8")]
assert lines[-1] == {"event": "exit", "status": 0}, lines[-1]
db = [l for l in lines if l.get("database") == number]
records = [(l["old"], l["new"], l["place"]) for l in db if l["event"] == "record"]
moves = [(l["kind"], l["from"], l["to"]) for l in db if l["event"] == "move"]
kept = [(l["from"], l["to"]) for l in db if l["event"] == "kept"]
summary = [l for l in db if l["event"] == "summary"]
assert len(summary) == 1, summary
s = summary[0]
fates, files, leftovers = [], [], []
for line in open(record, encoding="utf-8").read().split("\n"):
    f = line.split("\t")
    if f[0] == "record":
        fates.append((int(f[1]), int(f[2]), None))
    elif f[0] == "dropped":
        fates.append((int(f[1]), None, int(f[2])))
    elif f[0] in ("move", "set-aside"):
        files.append(("moved" if f[0] == "move" else "set-aside", f[1], f[2]))
    elif f[0] == "leftover":
        leftovers.append((f[1], f[2]))
    elif f[0] == "folder":
        folder = "ORVA%02d.DEL\\%s" % (number, f[1].zfill(4))
dropped = sum(1 for f in fates if f[1] is None)
if kind in ("purge", "preview"):
    assert records == fates, (records, fates)
    assert moves == files, (moves, files)
    assert kept == leftovers, (kept, leftovers)
    want = {"run": "purge", "dry_run": kind == "preview", "outcome": "done",
            "records_before": len(fates), "records_after": len(fates) - dropped,
            "dropped": dropped, "restored": 0,
            "moved": sum(1 for m in files if m[0] == "moved"),
            "set_aside": sum(1 for m in files if m[0] == "set-aside"),
            "leftovers_kept": len(leftovers), "folder": folder}
else:
    back = [(n, o, None) if n is not None else (None, o, p) for o, n, p in fates]
    assert sorted(records, key=str) == sorted(back, key=str), (records, back)
    want = {"run": "undo", "outcome": "done", "records_before": len(fates) - dropped,
            "records_after": len(fates), "restored": dropped,
            "returned": sum(1 for m in files if m[0] == "set-aside"),
            "leftovers_returned": len(leftovers), "folder": folder}
    assert all(m[0] in ("moved", "returned", "leftover-returned") for m in moves), moves
for k, v in want.items():
    assert s[k] == v, (k, s[k], v)
print("ok")
)PY";

std::string Check(const std::string& kind, const std::string& report, const std::string& record,
                  int db = 1) {
  const std::string python = FindOnPath("python3");
  EXPECT_FALSE(python.empty()) << "python3 reads the report back";
  RunOptions o;
  o.env = {"PATH=/usr/bin:/bin"};
  o.args = {"-c", kChecker, kind, report, record, std::to_string(db)};
  const RunResult r = RunProgram(python, o);
  return r.out + r.err;
}

// MEMBER's purge (set-asides and moves), its preview and its undo.
TEST(JsonReportTest, PurgePreviewAndUndoAgreeWithTheRunRecord) {
  SampleHost host;
  const std::string preview = host.Path("preview.json");
  const std::string purge = host.Path("purge.json");
  const std::string undo = host.Path("undo.json");
  ASSERT_EQ(host.Run({"-d", "1", "-n", "--report=" + preview}).exit_code, 0);
  ASSERT_EQ(host.Run({"-d", "1", "--report=" + purge}).exit_code, 0);
  // The record goes with the undo: a copy to check the undo against.
  const std::string record = host.Path("run-record.txt");
  WriteHostFile(record, ReadHostFile(host.Path("DB1/ORVA01.DEL/0001/run-record.txt")));
  ASSERT_EQ(host.Run({"-d", "1", "--undo", "--report=" + undo}).exit_code, 0);
  EXPECT_EQ(Check("purge", purge, record), "ok\n");
  EXPECT_EQ(Check("preview", preview, record), "ok\n");
  EXPECT_EQ(Check("undo", undo, record), "ok\n");
}

// SALES keeps two files of the operator's aside, and its report goes to
// standard output alone: the console's lines left out, the notes beside.
TEST(JsonReportTest, ToStandardOutputAlone) {
  SampleHost host;
  const RunResult r = host.Run({"-d", "2", "--report=-"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find(Sjis("終了しました")), std::string::npos);
  EXPECT_NE(r.err.find("so it is kept: moved to"), std::string::npos) << r.err;
  const std::string report = host.Path("report.json");
  WriteHostFile(report, r.out);
  EXPECT_EQ(Check("purge", report, host.Path("DB2/ORVA02.DEL/0001/run-record.txt"), 2), "ok\n");
}

// A refusal is the summary's outcome with its reason and line, and a file
// that cannot be written does nothing at all.
TEST(JsonReportTest, RefusalAndAReportThatCannotBeWritten) {
  SampleHost host;
  const RunResult undo = host.Run({"-d", "1", "--undo", "--report=-"});
  EXPECT_EQ(undo.exit_code, 1);
  EXPECT_NE(undo.out.find("\"outcome\": \"refused\""), std::string::npos) << undo.out;
  EXPECT_NE(undo.out.find("\"reason\": \"no purge to take back"), std::string::npos) << undo.out;
  EXPECT_NE(undo.out.find(R"("line": "C:\\DB1\\ORVA01.BBS の削除を取り消せません")"),
            std::string::npos)
      << undo.out;
  EXPECT_TRUE(undo.out.ends_with("{\"event\": \"exit\", \"status\": 1}\n")) << undo.out;

  const RunResult nowhere = host.Run({"-d", "1", "--report=" + host.Path("no/such/dir/r.json")});
  EXPECT_EQ(nowhere.exit_code, 1);
  EXPECT_EQ(nowhere.out, "");
  EXPECT_NE(nowhere.err.find("cannot be written"), std::string::npos) << nowhere.err;
  EXPECT_FALSE(std::filesystem::exists(host.Path("DB1/ORVA01.DEL")));
}

}  // namespace
}  // namespace orva::testing
