// What the damaged-host tests of both programs share: a host directory that
// stands for drive C:, the odd entries put where a file should be, bytes of
// no meaning, and a run of a built program that a hang cannot stall.
#ifndef ORVA_TESTS_DAMAGED_DAMAGED_HOST_H_
#define ORVA_TESTS_DAMAGED_DAMAGED_HOST_H_

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace orva::testing {

class DamagedHost {
 public:
  // Host path of an entry below drive C:.
  std::string Path(const std::string& rel) const { return dir_.Sub(rel); }
  const std::string& root() const { return dir_.path(); }

  void Remove(const std::string& rel) const { ::unlink(Path(rel).c_str()); }
  // A file of these bytes in place of whatever was there.
  void Write(const std::string& rel, const std::string& bytes,
             mode_t mode = 0644) const {
    Remove(rel);
    WriteHostFile(Path(rel), bytes, mode);
  }
  void MakeDir(const std::string& rel) const { Make(rel, OddEntry::kDirectory); }
  void MakeFifo(const std::string& rel) const { Make(rel, OddEntry::kFifo); }
  void MakeLoop(const std::string& rel) const { Make(rel, OddEntry::kLoopingLink); }
  void MakeDangling(const std::string& rel) const {
    Make(rel, OddEntry::kDanglingLink);
  }

  // Runs a built program here with `vars` ("NAME=value") besides drive C:,
  // typing `input`. A hang is a failure of its own, not a stuck test run.
  RunResult Run(const std::string& program, std::vector<std::string> vars,
                const std::string& input) const {
    RunOptions opt;
    opt.env = std::move(vars);
    opt.env.push_back("ORVA_DRIVE_C=" + root());
    opt.cwd = root();
    opt.input = input;
    opt.prefix = {"/usr/bin/timeout", "-s", "KILL", "60"};
    return RunProgram(program, opt);
  }

 private:
  void Make(const std::string& rel, OddEntry kind) const {
    ASSERT_TRUE(ReplaceWithOddEntry(Path(rel), kind)) << rel;
  }

  TempDir dir_;
};

// The same bytes for the same seed, for damage that reproduces.
inline std::string PseudoRandomBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

// The whole output when a case gives it; a case of typed garbage, whose
// echoes it does not spell out, gives "" and has only its beginning checked.
inline void ExpectOutput(const RunResult& r, const std::string& out,
                         const std::string& head) {
  if (!out.empty()) {
    EXPECT_EQ(r.out, out);
  } else {
    EXPECT_EQ(r.out.substr(0, head.size()), head);
  }
}

}  // namespace orva::testing

#endif  // ORVA_TESTS_DAMAGED_DAMAGED_HOST_H_
