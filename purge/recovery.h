// Finishing or undoing a purge run that did not end, from its journal.
#ifndef ORVA_PURGE_RECOVERY_H_
#define ORVA_PURGE_RECOVERY_H_

#include <string>

#include "common/env.h"
#include "purge/catalogue.h"
#include "purge/database_files.h"
#include "purge/report.h"
#include "purge/run_mode.h"

namespace orva::purge {

// Brings one database back to a consistent state when a journal says a run
// did not end. The caller holds the database's lock. With
// RunMode::kPreview nothing is changed, and *result says what would be done.
// A journal is read only when it is a regular file with one link, of the
// identity the directory is worked in with, within the size of any plan,
// and its plan holds up against the data file's facts; otherwise, as for
// files that match no state, *result is kImpossible and *why says why.
Status RecoverDatabase(Env* env, const DatabaseFiles& files, RunMode mode, RunReport* report,
                       Recovered* result, std::string* why);

// Whether a recovery's failure is damage of its database alone: a file or
// directory of it that cannot be found, read or written (absent, not
// this user's to read or write, a read-only medium, a file cut short).
// Such a failure refuses that database and no other; any other (a device
// fault, a full disk) ends the run as every such failure does.
bool DamageOfItsOwn(const Status& failure);
// Why a recovery that failed so cannot go on, for the note beside the
// console.
std::string FailureReason(const Status& failure);

// A data file with more than one name may be written in place only when
// it is the directory owner's: a link that another user made to a file of
// theirs must not lead a run (often root's) to write into that file.
bool DataFileMayBeWritten(const FileFacts& facts);

// Why a journal cannot be recovered from, for the note beside the console.
extern const char kNoStateMatches[];

// At start-up: recovers every catalogue database that has a journal and
// is not being purged right now, writing one line for each. A journal that
// cannot be recovered from, or whose recovery fails (a directory that
// cannot be read or written, say), is told (*unrecoverable is then true),
// and its database refused when purged; the others go on: one database's
// damage stays its own.
// With RunMode::kPreview nothing is changed: each line says what the next
// start would do.
Status RecoverInterruptedRuns(Env* env, const Catalogue& cat, RunMode mode, RunReport* report,
                              bool* unrecoverable);

}  // namespace orva::purge

#endif  // ORVA_PURGE_RECOVERY_H_
