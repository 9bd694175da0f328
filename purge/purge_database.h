// Compaction of one database's data file: the records marked deleted are
// dropped, the survivors are numbered again from 1, their attached files
// follow their new numbers, and the new data file takes the old one's place.
//
// The work is done so that an interruption at any point (an I/O error, a
// full disk, a kill, a power cut) leaves either the old data file with
// every attachment under its old name, or the complete new state; a journal
// beside the data file lets the next start-up finish or undo a run that did
// not end (recovery.h).
#ifndef ORVA_PURGE_PURGE_DATABASE_H_
#define ORVA_PURGE_PURGE_DATABASE_H_

#include <cstdint>

#include "common/env.h"
#include "purge/catalogue.h"
#include "purge/report.h"
#include "purge/run_mode.h"

namespace orva::purge {

// Purges database db (1 to cat.count), in these steps: the database's lock;
// an earlier run that did not end finished or undone; leftover work files
// deleted and the data file opened (none: nothing to purge, OK); the
// journal and the work file created; the plan written (the new data file
// and every attachment's move) and forced to disk; the moves made, the new
// data file put in place, the report written and the journal dropped.
//
// What the run tells goes to `report`, its ending too (EndRun): a refusal
// (a data file that cannot be opened, a work file that cannot be created,
// an attachment that cannot be moved, the database in use, leftovers that
// must not be deleted, too many records) is told with its one line, and
// nothing has been changed then, but for an earlier run's leftovers set
// aside; the result is then a Status::Refused with nothing more to write.
// Any other failure is a run-time error that ends the program; the
// database is then in its old state or its new one, or its journal is left
// for the next start-up to finish.
//
// With RunMode::kPreview the run tells what it would do and changes,
// creates and deletes nothing.
Status PurgeDatabase(Env* env, const Catalogue& cat, int16_t db, RunMode mode,
                     RunReport* report);

}  // namespace orva::purge

#endif  // ORVA_PURGE_PURGE_DATABASE_H_
