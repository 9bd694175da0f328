// A fixture host for the purge utility's tests: drive C: is a fresh
// temporary directory holding the configuration directory C:\MES\ (the
// host's required files and the catalogue) and database directories, built
// by code. Runs the built program on it, or the program in-process on a
// platform that injects faults.
#ifndef ORVA_TESTS_PURGE_PURGE_HOST_H_
#define ORVA_TESTS_PURGE_PURGE_HOST_H_

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/env_posix.h"
#include "common/records.h"
#include "purge/purge_main.h"
#include "tests/support/fault_env.h"
#include "tests/support/host_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"

namespace orva::testing {

// What every run writes before the dialogue, the prompt, and the end.
inline std::string Head() {
  return "\n\n" + Sjis("*** ＯＲＶＡＳＹＳデータ削除ユーティリティ V1.00 ***") +
         "\n\n";
}
inline std::string Prompt() {
  return Sjis("データベースの番号は？ (?:ﾎﾞｰﾄﾞﾘｽﾄ  0:end)>");
}
inline std::string Tail() {
  return "\n" + Sjis("*** 終了しました。 ***") + "\n";
}

// One record of a data file in a test's description.
struct Rec {
  std::string body;
  bool deleted = false;
  int tag = 0;
};

inline std::string DataFile(const std::vector<Rec>& recs) {
  std::string out;
  for (const auto& r : recs) out += MakeDataRecord(r.body, r.deleted, r.tag);
  return out;
}

inline std::vector<std::string> DefinedRecords(const std::string& file) {
  std::vector<std::string> out;
  for (size_t off = 0; off + 292 <= file.size(); off += 292) {
    out.push_back(DefinedBytes(std::string_view(file).substr(off, 292)));
  }
  return out;
}

// Holds the lock that a running purge takes on a database's directory,
// for as long as the object lives.
class HeldDirectoryLock {
 public:
  explicit HeldDirectoryLock(const std::string& host_dir)
      : fd_(::open(host_dir.c_str(), O_RDONLY | O_DIRECTORY)) {
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
  }
  ~HeldDirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldDirectoryLock(const HeldDirectoryLock&) = delete;
  HeldDirectoryLock& operator=(const HeldDirectoryLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

class PurgeHost {
 public:
  PurgeHost() { WriteHostConfigFiles("MES"); }

  // Host path of a file below drive C:.
  std::string Path(const std::string& rel) const { return tmp_.Sub(rel); }
  const std::string& root() const { return tmp_.path(); }

  // A catalogue of databases all kept in C:\DB\ (or in their own dirs),
  // each with a field table of one field.
  void SetCatalogue(const std::vector<DatabaseEntry>& entries,
                    bool write_field_tables = true) {
    WriteHostFile(Path("MES/orva.cfg"), EncodeCatalogue(entries));
    if (!write_field_tables) return;
    for (size_t i = 0; i < entries.size(); ++i) {
      std::string dir = entries[i].data_dir.str();
      std::string rel = HostRelative(dir);
      std::string nn = (i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
      WriteHostFile(Path(rel + "ORVA" + nn + ".CFG"),
                    EncodeFieldTable({MakeField("NAME", 0, 20)}));
    }
  }

  // One database "TEST" in C:\DB\ with the given data file.
  void SetSingleDatabase(const std::vector<Rec>& recs) {
    SetCatalogue({MakeEntry("Test database", "TEST", "C:\\DB\\")});
    WriteHostFile(Path("DB/ORVA01.BBS"), DataFile(recs));
  }

  std::vector<std::string> Vars() const {
    return {"ORVA_DRIVE_C=" + tmp_.path(), "BBSMES=C:\\MES\\",
            "BBSTXT=C:\\TXT\\"};
  }

  // The host's required configuration files in a directory below C:.
  void WriteHostConfigFiles(const std::string& rel_dir) const {
    WriteHostFile(Path(rel_dir + "/define.cfg"), std::string(279, '\0'));
    WriteHostFile(Path(rel_dir + "/channel.cfg"), "");
    WriteHostFile(Path(rel_dir + "/boards.cfg"), "");
  }

  // `vars` as "NAME=value" replace the standard ones of the same name; a
  // "NAME" alone leaves it unset.
  RunResult Run(const std::string& input, const std::vector<std::string>& vars = {},
                const std::vector<std::string>& args = {}) const {
    RunOptions o;
    o.args = args;
    for (const std::string& w : vars) {
      if (w.find('=') != std::string::npos) o.env.push_back(w);
    }
    for (const std::string& v : Vars()) {
      const std::string name = v.substr(0, v.find('='));
      bool replaced = false;
      for (const std::string& w : vars) {
        replaced |= w == name || w.compare(0, name.size() + 1, name + "=") == 0;
      }
      if (!replaced) o.env.push_back(v);
    }
    o.cwd = tmp_.path();
    o.input = input;
    return RunProgram("purge", o);
  }

  // Prepares a fault-injecting platform over a fresh POSIX one.
  // Its flushes go no further than the page cache, which the in-process
  // crashes do not lose.
  void Setup(FaultEnv* env, const std::string& input) const {
    env->forward_flushes = false;
    env->vars["BBSMES"] = "C:\\MES\\";
    env->vars["BBSTXT"] = "C:\\TXT\\";
    env->cwd = tmp_.path();
    env->test_console.set_input(input);
  }

  // A fresh POSIX platform with drive C: on the host.
  std::unique_ptr<Env> NewEnv() const { return NewPosixEnv({{'C', tmp_.path()}}); }

  // Runs the program in-process on a fresh POSIX platform without faults.
  int RunFresh(const std::string& input, std::string* out = nullptr) const {
    std::unique_ptr<Env> posix = NewEnv();
    FaultEnv env(posix.get());
    Setup(&env, input);
    int rc = purge::PurgeMain(&env);
    if (out) *out = env.test_console.output();
    return rc;
  }

  // What the database directory C:\\DB\\ holds.
  HostTree DbTree() const { return TreeOf(Path("DB")); }

 private:
  static std::string HostRelative(const std::string& dos_dir) {
    std::string rel = dos_dir.substr(dos_dir.rfind(':') + 1);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
    return rel;
  }

  TempDir tmp_;
};

// Runs the purge of database 1 in-process, crashing after n changes; true
// when the run got that far.
inline bool CrashRun(const PurgeHost& host, int n) {
  std::unique_ptr<Env> posix = host.NewEnv();
  FaultEnv env(posix.get());
  host.Setup(&env, "1\n");
  env.CrashAfterChanges(n);
  purge::PurgeMain(&env);
  return env.crashed();
}

// The host the crash and power-cut tests interrupt: 60 records, a quarter
// of them deleted; 52 attachments, some of deleted records standing in the
// way of later moves, some in capitals, two names held twice in two cases.
inline void BuildCrashHost(PurgeHost* host) {
  std::vector<Rec> recs;
  for (int i = 1; i <= 60; ++i) {
    bool deleted = i % 4 == 2 || i == 7 || i == 8;
    recs.push_back({"record " + std::to_string(i), deleted, i});
  }
  host->SetSingleDatabase(recs);
  for (int i = 1; i <= 60; ++i) {
    char num[8];
    std::snprintf(num, sizeof num, "%04d", i);
    const bool caps = i % 5 == 0 || i == 12;
    if (i % 2 == 1 || i == 12) {
      std::string name = std::string("ORVA") + num + (caps ? ".TXT" : ".txt");
      WriteHostFile(host->Path("DB/" + name), "text of " + std::to_string(i));
    }
    if (i % 3 == 0) {
      std::string name = std::string(caps ? "ORVA" : "orva") + num +
                         (caps ? ".BIN" : ".bin");
      WriteHostFile(host->Path("DB/" + name), "binary of " + std::to_string(i));
    }
  }
  // A second spelling of a name that moves, and of a deleted record's name.
  WriteHostFile(host->Path("DB/orva0013.TXT"), "second text of 13");
  WriteHostFile(host->Path("DB/ORVA0006.BIN"), "second binary of 6");
}

}  // namespace orva::testing

#endif  // ORVA_TESTS_PURGE_PURGE_HOST_H_
