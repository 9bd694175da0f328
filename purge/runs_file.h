// The runs file ORVAnn.DEL\runs.txt: which folder number a database's runs
// have reached, and which purge an undo takes back. Folder numbers are
// never given twice, so that no folder an operator deleted can have its
// number taken by a later run, and an undo goes by the purge this file
// names, not by whichever folder happens to be the highest.
//
// It is three lines of ASCII, each ended by a line feed:
//   # purge runs 1       the first line, exactly so
//   highest N            the highest folder number a run has made
//   latest M             the first folder of the purge an undo takes back;
//                        0 when there is none
// N and M are decimal without leading zeros or sign, 0 to 9999, M at most
// N. A run changes it inside its journal (journal.h): the old file goes into
// the run's folder in phase A, the new one takes its name in phase B.
#ifndef ORVA_PURGE_RUNS_FILE_H_
#define ORVA_PURGE_RUNS_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/env.h"

namespace orva::purge {

struct RunsFile {
  uint16_t highest = 0;
  uint16_t latest = 0;

  bool operator==(const RunsFile&) const = default;
};

std::string FormatRunsFile(const RunsFile& runs);

// Takes the text only when it is laid out exactly as FormatRunsFile writes
// it and the numbers hold together; false otherwise, *fault saying why.
bool ParseRunsFile(std::string_view text, RunsFile* runs, std::string* fault);

// What was found at the runs file's name.
enum class RunsFileState {
  kAbsent,
  kSound,    // *runs holds it
  kDamaged,  // not a sound runs file (or a link); *fault says why
};

// Reads the file at `path`, which anyone who may write the database's
// directory can have made: bounded, and never through a link. Something
// that is not a file at the name (a directory, say) is damaged too.
Status ReadRunsFile(Env* env, const std::string& path, RunsFileState* state,
                    RunsFile* runs, std::string* fault);

}  // namespace orva::purge

#endif  // ORVA_PURGE_RUNS_FILE_H_
