// Taking back the latest purge of a database, from the record that purge
// left in its first folder (run_record.h). Every old record goes back to
// its number: a dropped one from the kept records, a kept one as the host
// has it now (with the bytes the purge cleared, where the host has not
// changed it since); records appended since follow them. Every attachment
// follows its record, and every file the purge set aside, a leftover too,
// goes back to its name. It is a run like a purge (run.h): one journal,
// one commit, the same recovery after a kill or a power cut; once the data
// file holds the records as they were, the purge's record, its kept
// records and its folders left empty go.
//
// It is refused, with nothing changed, where it cannot be done whole: no
// record or a damaged one, a data file that is not the one the purge left
// (another file, or fewer records), a file the purge set aside that is no
// longer there, or a name it needs that something else holds.
#ifndef ORVA_PURGE_UNDO_H_
#define ORVA_PURGE_UNDO_H_

#include <cstdint>

#include "common/env.h"
#include "purge/catalogue.h"
#include "purge/report.h"
#include "purge/run_mode.h"

namespace orva::purge {

// What a database that no purge can be taken back of comes to: a refusal
// when it was named, nothing to do among every database.
enum class NoPurge { kRefuse, kNothingToDo };

// Takes back the latest purge of database `db`. With RunMode::kPreview
// nothing changes: the report tells what would be done.
Status UndoLatestPurge(Env* env, const Catalogue& cat, int16_t db, RunMode mode,
                       RunReport* report, NoPurge none = NoPurge::kRefuse);

}  // namespace orva::purge

#endif  // ORVA_PURGE_UNDO_H_
