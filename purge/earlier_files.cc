/*
 * Visits the entries that runs leave at fixed names and acts on them by the user id that owns
 * them. WalkRunEntries fixes the names and their order, and each public function passes it a
 * visitor that gives entries away or remembers the first one that matters. A missing entry is
 * passed over, a visitor ends the walk early by clearing go_on, and a failed status ends it with
 * that error.
 */
#include "purge/earlier_files.h"

#include <functional>
#include <vector>

#include "purge/messages.h"
#include "purge/refusal.h"
#include "purge/set_aside_folders.h"

namespace orva::purge {

namespace {

// Called for each entry there, outer ones first: a folder is listed only
// after it was visited, so that a visit that hands it over lets the
// listing in. Returning false stops the walk.
using EntryVisit = std::function<Status(const std::string& path, const FileFacts& facts,
                                        bool* go_on)>;

// A missing entry is a success with *there false, and the visitor is not called. *go_on is changed
// only by the visitor, so the caller must set it to true beforehand.
Status Visit(Env* env, const std::string& path, const EntryVisit& visit, bool* go_on,
             bool* there) {
  *there = false;
  FileFacts facts;
  Status s = env->Identify(path, &facts);
  if (s.IsNotFound()) return Status::OK();
  ORVA_RETURN_IF_ERROR(s);
  *there = true;
  return visit(path, facts, go_on);
}

// The run folders that are there; none where ORVAnn.DEL cannot be listed.
Status RunFolders(Env* env, const DatabaseFiles& files, std::vector<DirName>* folders) {
  folders->clear();
  SetAsideFolders set_aside(env, files);
  Status s = set_aside.Read();
  // A refused or denied listing counts as no run folders, so the walk still succeeds with what it
  // visited before; other errors are passed on.
  if (s.IsRefused() || s.number() == rte::kAccessDenied) return Status::OK();
  ORVA_RETURN_IF_ERROR(s);
  for (uint16_t n : set_aside.numbers()) folders->push_back(files.RunFolder(n));
  return Status::OK();
}

// Which of the names beside the data file a walk takes in.
enum class Journal { kWith, kWithout };

// Goes from the names beside the data file to ORVAnn.DEL, its runs file, and then each run folder
// followed by the files kept in it.
Status WalkRunEntries(Env* env, const DatabaseFiles& files, Journal journal,
                      const EntryVisit& visit) {
  bool go_on = true;
  bool there = false;
  for (const std::string* name : files.RunNames()) {
    // Compares addresses, not texts: RunNames() returns pointers to the members of this same
    // `files`, so the journal is known by its member.
    if (name == &files.jnl && journal == Journal::kWithout) continue;
    ORVA_RETURN_IF_ERROR(Visit(env, *name, visit, &go_on, &there));
    if (!go_on) return Status::OK();
  }
  ORVA_RETURN_IF_ERROR(Visit(env, files.folder.entry(), visit, &go_on, &there));
  // Without ORVAnn.DEL there can be nothing inside it, so the rest of the walk is left out.
  if (!go_on || !there) return Status::OK();
  ORVA_RETURN_IF_ERROR(Visit(env, files.RunsPath(), visit, &go_on, &there));
  if (!go_on) return Status::OK();
  std::vector<DirName> folders;
  // Listed only now, after the visit to ORVAnn.DEL, because that visit may be what makes the
  // folder readable.
  ORVA_RETURN_IF_ERROR(RunFolders(env, files, &folders));
  for (const DirName& folder : folders) {
    ORVA_RETURN_IF_ERROR(Visit(env, folder.entry(), visit, &go_on, &there));
    if (!go_on) return Status::OK();
    for (const char* kept :
         {DatabaseFiles::kRecordName, DatabaseFiles::kKeptName, DatabaseFiles::kRestoredName,
          DatabaseFiles::kRunsBeforeName, DatabaseFiles::kRunsUndoneName,
          DatabaseFiles::kRunsNewName}) {
      ORVA_RETURN_IF_ERROR(Visit(env, folder / kept, visit, &go_on, &there));
      if (!go_on) return Status::OK();
    }
  }
  return Status::OK();
}

}  // namespace

void HandOverEarlierFiles(Env* env, const Catalogue& cat) {
  for (int n = 1; n <= cat.count; ++n) {
    // A damaged directory text is skipped before any path is built from it.
    if (DataDirDamaged(cat.entry(n))) continue;
    const DatabaseFiles files(cat, n);
    // A directory that cannot be worked in is refused when it is purged.
    WorkingIdentity who;
    // The walk must come after WorkIn, which sets the directory and the identity it works with.
    if (!env->WorkIn(files.dir, &who).ok()) continue;
    // This visitor never clears go_on, so one pass covers all entries unless a call fails. A
    // failure ends the walk for this database only; the loop goes on with the next, and what was
    // already given stays given.
    Status s = WalkRunEntries(env, files, Journal::kWith,
                              [&](const std::string& path, const FileFacts& facts, bool*) {
                                if (facts.owner != 0) return Status::OK();
                                return env->GiveToDirectoryOwner(path);
                              });
    // The note names the path the status carries, or the data file when it carries none, and falls
    // back to the general error text when there is no reason.
    if (!s.ok()) {
      const std::string why = s.reason().empty() ? s.what() : s.reason();
      env->console()->Note(env->LinuxSide(
          s.path().empty() ? files.bbs : s.path(),
          "root's earlier files of this database could not all be given to the directory's "
          "owner (" + why + ")"));
    }
  }
}

Status FindRootsEarlierFiles(Env* env, const DatabaseFiles& files, const WorkingIdentity& who,
                             std::string* found) {
  found->clear();
  // When the work is done as root, root's own entries are expected, so none is reported.
  if (who.uid == 0) return Status::OK();
  return WalkRunEntries(env, files, Journal::kWith,
                        [&](const std::string& path, const FileFacts& facts, bool* go_on) {
                          // The find is told through *found while the status stays OK, so a caller
                          // must look at both.
                          if (facts.owner == 0) {
                            *found = path;
                            *go_on = false;
                          }
                          return Status::OK();
                        });
}

Status RefuseOthersEntries(Env* env, const DatabaseFiles& files, const WorkingIdentity& who) {
  // Applies only where root works as itself; after a switch to another identity, entries of other
  // users are not judged here.
  if (who.uid != 0 || who.switched) return Status::OK();
  std::string path;
  uint32_t owner = 0;
  // The journal's owner is the recovery's to judge (it says what it does
  // with a journal of another user's).
  ORVA_RETURN_IF_ERROR(WalkRunEntries(env, files, Journal::kWithout,
                                      [&](const std::string& p, const FileFacts& f, bool* go_on) {
                                        // Path and owner are kept together because the refusal is
                                        // made after the walk. An empty path then means that no
                                        // foreign entry was found.
                                        if (f.owner != 0) {
                                          path = p;
                                          owner = f.owner;
                                          *go_on = false;
                                        }
                                        return Status::OK();
                                      }));
  if (path.empty()) return Status::OK();
  return Refuse(path, msg::kCannotOpen,
                "it belongs to user " + std::to_string(owner) +
                    ", and in root's own directory an entry of another user at a name this "
                    "program uses is that user's word, which root does not act on (give it "
                    "to root, or move it elsewhere)");
}

}  // namespace orva::purge
