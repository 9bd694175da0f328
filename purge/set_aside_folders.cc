/*
 * Surveys a database's set-aside folder and hands out numbers for new run folders. Read fills the
 * shared state once; Free calls it first, then counts upwards from the highest number known and
 * remembers in given_ what it gave. Free creates nothing on disk: Make does that and RemoveIfEmpty
 * clears up, both static and independent of what Read found.
 */
#include "purge/set_aside_folders.h"

#include <algorithm>

#include "purge/data_record.h"
#include "purge/messages.h"
#include "purge/refusal.h"

namespace orva::purge {

Status SetAsideFolders::Read() {
  if (read_) return Status::OK();
  FileFacts facts;
  Status s = env_->Identify(files_.folder.entry(), &facts);
  // No folder is no error: numbers_ stays empty and runs_state_ stays kAbsent, so Free starts at
  // 1.
  if (s.IsNotFound()) {
    read_ = true;
    return Status::OK();
  }
  if (s.IsUnopenable()) return Refuse(files_.folder.entry(), msg::kCannotCreate, s);
  ORVA_RETURN_IF_ERROR(s);
  if (facts.type != EntryType::kDirectory) {
    return Refuse(files_.folder.entry(), msg::kCannotCreate, "not a directory");
  }
  there_ = true;
  s = env_->ListDir(files_.folder.prefix(), [&](std::string_view name, EntryType) {
    uint16_t n = 0;
    if (RunFolderNumber(name, &n)) numbers_.push_back(n);
  });
  if (s.IsUnopenable()) return Refuse(files_.folder.entry(), msg::kCannotCreate, s);
  ORVA_RETURN_IF_ERROR(s);
  // Free takes back() as the highest number, so the list must be ascending.
  std::sort(numbers_.begin(), numbers_.end());
  numbers_.erase(std::unique(numbers_.begin(), numbers_.end()), numbers_.end());
  const std::string runs = files_.RunsPath();
  ORVA_RETURN_IF_ERROR(ReadRunsFile(env_, runs, &runs_state_, &runs_, &runs_fault_));
  if (runs_state_ == RunsFileState::kDamaged) {
    // A link is moved aside as itself; what is no file is not moved.
    FileFacts runs_facts;
    ORVA_RETURN_IF_ERROR(env_->Identify(runs, &runs_facts));
    if (runs_facts.type != EntryType::kRegular && runs_facts.type != EntryType::kLink) {
      return Refuse(runs, msg::kCannotCreate, "something that is not a file holds its name");
    }
  }
  read_ = true;
  return Status::OK();
}

Status SetAsideFolders::Free(size_t rank, uint16_t* number) {
  ORVA_RETURN_IF_ERROR(Read());
  // Lower ranks not yet asked for are filled too, and a rank asked for again gets its old number.
  // With folders 3 and 7 there and a sound runs file whose highest is 9, asking for rank 1 gives
  // rank 0 the number 10 and returns 11.
  while (given_.size() <= rank) {
    uint32_t highest = numbers_.empty() ? 0 : numbers_.back();
    if (runs_state_ == RunsFileState::kSound) highest = std::max<uint32_t>(highest, runs_.highest);
    const uint32_t next = (given_.empty() ? highest : given_.back()) + 1;
    if (next > kMaxDataRecords) {
      return Refuse(files_.folder.entry(), msg::kCannotCreate,
                    "its runs have used the folder numbers up to 9999; move its folders "
                    "elsewhere and remove its " + std::string(DatabaseFiles::kRunsName) +
                    " to begin again at 0001");
    }
    given_.push_back(static_cast<uint16_t>(next));
  }
  *number = given_[rank];
  return Status::OK();
}

Status SetAsideFolders::Make(Env* env, const DatabaseFiles& files, const std::string& path) {
  ORVA_RETURN_IF_ERROR(env->CreateDir(path));
  return env->CopyOwnerAndMode(files.LockPath(), path);
}

Status SetAsideFolders::RemoveIfEmpty(Env* env, const DirName& dir) {
  bool empty = true;
  Status s = env->ListDir(dir.prefix(), [&](std::string_view, EntryType) { empty = false; });
  if (s.IsNotFound()) return Status::OK();
  ORVA_RETURN_IF_ERROR(s);
  return empty ? env->DeleteDir(dir.entry()) : Status::OK();
}

}  // namespace orva::purge
