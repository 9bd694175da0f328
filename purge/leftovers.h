// Files at the names a run writes that no journal of this program's
// explains: a copy the operator made (ORVAnn.BAK is the natural name for
// one), an older program's ORVAnn.$$$ beside its data file, or the work
// files of a run whose journal never got its trailer. None of them is ever
// deleted: each is moved, under its own name, into a folder of its own in
// ORVAnn.DEL before the run begins, and the operator is told where.
#ifndef ORVA_PURGE_LEFTOVERS_H_
#define ORVA_PURGE_LEFTOVERS_H_

#include <string>
#include <vector>

#include "common/env.h"
#include "purge/database_files.h"
#include "purge/plan.h"
#include "purge/report.h"
#include "purge/run_mode.h"
#include "purge/set_aside_folders.h"

namespace orva::purge {

// Which of the names are held by a file (regular, or a link, moved as the
// link itself) in any spelling, each spelling on its own; a directory or
// a device at a name is left for the caller's own checks. `names` are
// paths in the database's directory.
Status FindLeftovers(Env* env, const DatabaseFiles& files,
                     const std::vector<const std::string*>& names,
                     std::vector<std::string>* found);

// Moves every found file into the run's first folder (SetAsideFolders),
// made with ORVAnn.DEL itself where missing and owned like the directory,
// every move on disk whole, and tells each move to `report`, `why` saying
// what the file is. In a preview nothing moves: *moves says what would.
Status SetAsideLeftovers(Env* env, const DatabaseFiles& files,
                         const std::vector<std::string>& found, SetAsideFolders* folders,
                         RunMode mode, const std::string& why, RunReport* report,
                         std::vector<LeftoverMove>* moves);

}  // namespace orva::purge

#endif  // ORVA_PURGE_LEFTOVERS_H_
