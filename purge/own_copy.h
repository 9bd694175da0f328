// A data file with other names (a snapshot made with hard links: cp -al,
// rsync --link-dest) gets a file of its own before a run writes it, so that
// every other name keeps the old records. The copy is made beside it under
// ORVAnn.OLD, with the data file's owner, group, mode and extended
// attributes, read only through the descriptor the run holds (a second
// open would break its own lease), and held before it has a name anyone
// else opens; then the two names are exchanged in one step. The original
// stays under ORVAnn.OLD, and held, until the commit check: a program that
// was waiting to open it then makes the run take itself back, names and
// all. After the commit the name ORVAnn.OLD goes; the snapshot's names keep
// the original.
#ifndef ORVA_PURGE_OWN_COPY_H_
#define ORVA_PURGE_OWN_COPY_H_

#include <memory>

#include "common/env.h"
#include "purge/database_files.h"

namespace orva::purge {

struct OwnCopy {
  bool made = false;
  // The original, held until the commit check.
  std::unique_ptr<File> original;
  bool original_leased = false;
};

// Gives the data file open at *data a file of its own (see above); *data
// and *use are then the copy's. A data file whose attributes cannot all be
// kept is refused, with the attribute named, and nothing is changed.
Status MakeOwnCopy(Env* env, const DatabaseFiles& files, std::unique_ptr<File>* data,
                   ExclusiveUse* use, OwnCopy* own);

// Whether the original is still this run's alone (its lease unbroken).
bool OriginalStillOurs(OwnCopy* own);

// Takes the copy back, before the commit: the names exchanged again, and
// the copy, now at ORVAnn.OLD, removed; on disk before it returns.
Status UndoOwnCopy(Env* env, const DatabaseFiles& files, OwnCopy* own);

}  // namespace orva::purge

#endif  // ORVA_PURGE_OWN_COPY_H_
