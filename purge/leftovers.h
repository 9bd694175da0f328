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
#include "purge/run_mode.h"

namespace orva::purge {

// One file set aside (or, in a preview, to be): its path before and after.
struct LeftoverMove {
  std::string from;
  std::string to;
};

// Which of the names are held by a file (regular, or a link, moved as the
// link itself) in any spelling, each spelling on its own; a directory or
// a device at a name is left for the caller's own checks. `names` are
// paths in the database's directory.
Status FindLeftovers(Env* env, const DatabaseFiles& files,
                     const std::vector<const std::string*>& names,
                     std::vector<std::string>* found);

// Moves every found file into run folder `number` of ORVAnn.DEL (0: the
// lowest free number), made with ORVAnn.DEL itself where missing and owned
// like the directory, every move on disk whole, and tells each move on
// standard error. In a preview nothing moves:
// *moves says what would. `why` says in each note what the file is.
Status SetAsideLeftovers(Env* env, const DatabaseFiles& files,
                         const std::vector<std::string>& found, uint16_t number,
                         RunMode mode, const std::string& why,
                         std::vector<LeftoverMove>* moves);

}  // namespace orva::purge

#endif  // ORVA_PURGE_LEFTOVERS_H_
