// Finishing or undoing a purge run that did not end, from its journal.
#ifndef ORVA_PURGE_RECOVERY_H_
#define ORVA_PURGE_RECOVERY_H_

#include <string>

#include "common/env.h"
#include "purge/catalogue.h"
#include "purge/database_files.h"
#include "purge/run_mode.h"

namespace orva::purge {

enum class Recovered {
  kNothing,     // no journal
  kForward,     // the run was completed
  kBack,        // the run was undone; the old state is back
  kImpossible,  // the files match neither state; nothing was changed
};

// Brings one database back to a consistent state when a journal says a run
// did not end. The caller holds the database's lock. With
// RunMode::kPreview nothing is changed, and *result says what would be done.
Status RecoverDatabase(Env* env, const DatabaseFiles& files, RunMode mode,
                       Recovered* result);

// Why a journal cannot be recovered from, for the note beside the console.
extern const char kNoStateMatches[];

// The line that tells the operator what RecoverDatabase did, or would do
// ("" for kNothing).
std::string RecoveryLine(const DatabaseFiles& files, Recovered result,
                         RunMode mode = RunMode::kChange);

// At start-up: recovers every catalogue database that has a journal and
// is not being purged right now, writing one line for each. A journal that
// cannot be recovered from stops the start-up with exit code 1.
// With RunMode::kPreview nothing is changed: each line says what the next
// start would do.
Status RecoverInterruptedRuns(Env* env, const Catalogue& cat,
                              RunMode mode = RunMode::kChange);

}  // namespace orva::purge

#endif  // ORVA_PURGE_RECOVERY_H_
