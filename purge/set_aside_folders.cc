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
  std::sort(numbers_.begin(), numbers_.end());
  numbers_.erase(std::unique(numbers_.begin(), numbers_.end()), numbers_.end());
  read_ = true;
  return Status::OK();
}

Status SetAsideFolders::Free(size_t rank, uint16_t* number) {
  ORVA_RETURN_IF_ERROR(Read());
  while (given_.size() <= rank) {
    uint16_t next = given_.empty() ? 1 : static_cast<uint16_t>(given_.back() + 1);
    while (next <= kMaxDataRecords &&
           std::binary_search(numbers_.begin(), numbers_.end(), next)) {
      ++next;
    }
    if (next > kMaxDataRecords) {
      return Refuse(files_.folder.entry(), msg::kCannotCreate,
                    "every folder number up to 9999 is used");
    }
    given_.push_back(next);
  }
  *number = given_[rank];
  return Status::OK();
}

Status SetAsideFolders::Latest(uint16_t* folder) {
  *folder = 0;
  Status s = Read();
  if (s.IsRefused()) return Status::OK();  // no folder: no record either
  ORVA_RETURN_IF_ERROR(s);
  for (auto it = numbers_.rbegin(); it != numbers_.rend(); ++it) {
    FileFacts facts;
    Status found = env_->Identify(files_.RunFolder(*it) / DatabaseFiles::kRecordName, &facts);
    if (found.IsNotFound()) continue;
    ORVA_RETURN_IF_ERROR(found);
    *folder = *it;
    return Status::OK();
  }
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
