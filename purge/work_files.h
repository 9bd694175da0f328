// How a run's own files go: the work files (the new data, the dropped
// records, the run's record) and the journal, each removed in this one
// place. Only the names a run makes are removed, spelled as it makes them.
#ifndef ORVA_PURGE_WORK_FILES_H_
#define ORVA_PURGE_WORK_FILES_H_

#include "common/env.h"
#include "purge/database_files.h"

namespace orva::purge {

// Whether the journal's removal is forced to disk before the call returns.
enum class JournalRemoval { kFlushed, kUnflushed };

// Deletes those of the work files that are there (a file, or a link at the
// name); *any says whether one was. The caller flushes the directory.
Status RemoveWorkFiles(Env* env, const RunFiles& files, bool* any);

// Deletes the journal, which the caller has closed.
Status RemoveJournal(Env* env, const DatabaseFiles& files, JournalRemoval removal);

}  // namespace orva::purge

#endif  // ORVA_PURGE_WORK_FILES_H_
