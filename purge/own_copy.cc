/*
 * Puts a freshly written copy in the data file's place and can put the original back. MakeOwnCopy
 * fills the OwnCopy that the other two functions read, and both return at once while `made` is
 * false. The caller's `data` and `use` pass to the copy, while the original, with its lease flag,
 * moves into OwnCopy.
 */
#include "purge/own_copy.h"


#include "purge/data_state.h"
#include "purge/messages.h"
#include "purge/refusal.h"

namespace orva::purge {

namespace {

// The data file's bytes into its copy, both read again from their start.
Status CopyWhole(File* from, File* to) {
  uint64_t size = 0;
  ORVA_RETURN_IF_ERROR(from->Size(&size));
  ORVA_RETURN_IF_ERROR(from->Seek(0));
  bool whole = false;
  ORVA_RETURN_IF_ERROR(CopyBytes(from, to, size, &whole));
  if (!whole) {
    return Status::Runtime(rte::kReadCutShort, "read cut short", from->path())
        .WithReason("it became shorter while it was copied");
  }
  ORVA_RETURN_IF_ERROR(from->Seek(0));
  return to->Seek(0);
}

}  // namespace

Status MakeOwnCopy(Env* env, const DatabaseFiles& files, std::unique_ptr<File>* data,
                   ExclusiveUse* use, OwnCopy* own) {
  std::unique_ptr<File> copy;
  ExclusiveUse copy_use;
  Status s = env->CreateExclusive(files.own_old, &copy, &copy_use);
  if (s.IsUnopenable()) return Refuse(files.own_old, msg::kCannotCreate, s);
  ORVA_RETURN_IF_ERROR(s);
  s = (*data)->CopyAttributesTo(copy.get());
  if (s.ok()) s = CopyWhole(data->get(), copy.get());
  if (s.ok()) s = copy->Sync();
  // The copy is synced before it takes the data file's name, so a power cut cannot leave that name
  // on unwritten bytes.
  if (s.ok()) s = env->Exchange(files.bbs, files.own_old);
  if (!s.ok()) {
    copy.reset();
    env->Delete(files.own_old).IgnoreError();
    if (s.IsReadOnly()) return Refuse(files.bbs, msg::kCannotOpen, s);
    return s;
  }
  ORVA_RETURN_IF_ERROR(env->SyncDir(files.dir));
  own->made = true;
  own->original = std::move(*data);
  // Taken before `*use` is overwritten below, which would lose it.
  own->original_leased = use->leased;
  *data = std::move(copy);
  // The run holds the copy as it held the original; the facts are those of
  // the copy as written.
  const bool leased = use->leased && copy_use.leased;
  *use = copy_use;
  use->leased = leased;
  const uint32_t dir_owner = use->facts.dir_owner;
  ORVA_RETURN_IF_ERROR((*data)->Identify(&use->facts));
  use->facts.dir_owner = dir_owner;
  // An original without a lease beside a leased copy can arrive here with no reason given.
  if (!leased && use->no_lease_reason.empty()) use->no_lease_reason = "not held";
  return Status::OK();
}

bool OriginalStillOurs(OwnCopy* own) {
  if (!own->made || !own->original_leased) return true;
  return own->original->StillExclusive();
}

Status UndoOwnCopy(Env* env, const DatabaseFiles& files, OwnCopy* own) {
  if (!own->made) return Status::OK();
  // Exchange comes first: until then ORVAnn.OLD names the original, and the delete would remove
  // that instead of the copy.
  ORVA_RETURN_IF_ERROR(env->Exchange(files.bbs, files.own_old));
  ORVA_RETURN_IF_ERROR(env->Delete(files.own_old));
  ORVA_RETURN_IF_ERROR(env->SyncDir(files.dir));
  own->made = false;
  own->original.reset();
  return Status::OK();
}

}  // namespace orva::purge
