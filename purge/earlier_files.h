// The entries at this program's names in a database's directory, judged
// by whose they are: the journal and the work files beside the data file,
// the set-aside folder ORVAnn.DEL, each run folder in it, and the files a
// run keeps in a run folder.
//
// A root run of an earlier version left them root's in a host user's
// directory; root hands them over to that user before it works there as
// the user (HandOverEarlierFiles), so that the user's run can go on with
// them. In root's own directory, one that another user owns is that user's
// word, and root does not use it (RefuseOthersEntries).
#ifndef ORVA_PURGE_EARLIER_FILES_H_
#define ORVA_PURGE_EARLIER_FILES_H_

#include <string>

#include "common/catalogue.h"
#include "common/env.h"
#include "purge/database_files.h"

namespace orva::purge {

// At a real run's start-up, while root reads the host as its user or works
// in another user's directory as that user: gives each database's earlier
// root entries to the owner of its directory (Env::GiveToDirectoryOwner),
// each outer one before those in it. What cannot be looked at or given is
// told beside the console and left as it is, for that database alone: its
// own run meets it.
void HandOverEarlierFiles(Env* env, const Catalogue& cat);

// The first entry at one of this program's names that is root's, though
// the directory is worked in as `who` (another user): "" when there is
// none. Only a real run as root hands such entries over, so a preview
// cannot say what the run would do.
Status FindRootsEarlierFiles(Env* env, const DatabaseFiles& files, const WorkingIdentity& who,
                             std::string* found);

// Where root works in its own directory as root: refuses the database,
// with the line that names the entry, when an entry at one of this
// program's names belongs to another user.
Status RefuseOthersEntries(Env* env, const DatabaseFiles& files, const WorkingIdentity& who);

}  // namespace orva::purge

#endif  // ORVA_PURGE_EARLIER_FILES_H_
