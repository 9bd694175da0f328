#include "purge/work_files.h"

namespace orva::purge {

Status RemoveWorkFiles(Env* env, const RunFiles& files, bool* any) {
  *any = false;
  for (const std::string* work : files.work_files()) {
    if (work->empty()) continue;
    FileState state;
    ORVA_RETURN_IF_ERROR(env->ProbeExact(*work, &state));
    if (state == FileState::kPresent || state == FileState::kReadOnly) {
      ORVA_RETURN_IF_ERROR(env->Delete(*work));
      *any = true;
    }
  }
  return Status::OK();
}

Status RemoveJournal(Env* env, const DatabaseFiles& files, JournalRemoval removal) {
  ORVA_RETURN_IF_ERROR(env->Delete(files.jnl));
  // A journal that came back after a power cut would have the next start
  // report the run as interrupted once more.
  return removal == JournalRemoval::kFlushed ? env->SyncDir(files.dir) : Status::OK();
}

}  // namespace orva::purge
