#include "purge/leftovers.h"

#include <algorithm>

#include "common/dos_path.h"
#include "common/text.h"
#include "purge/data_record.h"

namespace orva::purge {

namespace {

// The lowest folder number not taken in ORVAnn.DEL; 0 when all are.
Status FreeFolder(Env* env, const DatabaseFiles& files, bool* folder_exists,
                  uint16_t* number) {
  std::vector<bool> taken(kMaxDataRecords + 1, false);
  *folder_exists = true;
  Status s = env->ListDir(files.folder.prefix(), [&](std::string_view name, EntryType) {
    uint16_t n = 0;
    if (RunFolderNumber(name, &n)) taken[n] = true;
  });
  if (s.IsNotFound()) {
    *folder_exists = false;
    s = Status::OK();
  }
  ORVA_RETURN_IF_ERROR(s);
  *number = 0;
  for (uint16_t n = 1; n <= kMaxDataRecords; ++n) {
    if (!taken[n]) {
      *number = n;
      break;
    }
  }
  return Status::OK();
}

Status MakeFolder(Env* env, const DatabaseFiles& files, const std::string& path) {
  ORVA_RETURN_IF_ERROR(env->CreateDir(path));
  return env->CopyOwnerAndMode(files.LockPath(), path);
}

}  // namespace

Status FindLeftovers(Env* env, const DatabaseFiles& files,
                     const std::vector<const std::string*>& names,
                     std::vector<std::string>* found) {
  found->clear();
  std::vector<std::string> folded;
  for (const std::string* n : names) folded.push_back(FoldName(n->substr(files.prefix.size())));
  std::vector<std::string> spellings;
  ORVA_RETURN_IF_ERROR(env->ListDir(files.dir, [&](std::string_view listed, EntryType type) {
    std::string_view name;
    if (type == EntryType::kDirectory || type == EntryType::kOther ||
        !files.WithoutLead(listed, &name)) {
      return;
    }
    if (std::find(folded.begin(), folded.end(), FoldName(name)) != folded.end()) {
      spellings.emplace_back(name);
    }
  }));
  std::sort(spellings.begin(), spellings.end());
  for (const std::string& name : spellings) {
    const std::string path = files.prefix + name;
    FileFacts facts;
    // What the listing could not tell is looked at without following a link.
    if (!env->Identify(path, &facts).ok()) continue;
    if (facts.type == EntryType::kRegular || facts.type == EntryType::kLink) {
      found->push_back(path);
    }
  }
  return Status::OK();
}

Status SetAsideLeftovers(Env* env, const DatabaseFiles& files,
                         const std::vector<std::string>& found, uint16_t number,
                         RunMode mode, const std::string& why,
                         std::vector<LeftoverMove>* moves) {
  moves->clear();
  if (found.empty()) return Status::OK();
  bool folder_exists = false;
  uint16_t free_number = 0;
  ORVA_RETURN_IF_ERROR(FreeFolder(env, files, &folder_exists, &free_number));
  if (number == 0) number = free_number;
  if (number == 0) {
    return Status::ReadOnly("cannot set aside", files.folder.entry())
        .WithReason("every folder number up to 9999 is used");
  }
  const DirName folder = files.RunFolder(number);
  for (const std::string& path : found) {
    moves->push_back({path, folder / path.substr(files.prefix.size())});
  }
  Console* con = env->console();
  if (mode == RunMode::kPreview) {
    for (const LeftoverMove& m : *moves) {
      con->Note(env->LinuxSide(m.from, "dry run: " + why + ", so it would be kept: moved to " + m.to));
    }
    return Status::OK();
  }
  if (!folder_exists) {
    ORVA_RETURN_IF_ERROR(MakeFolder(env, files, files.folder.entry()));
    ORVA_RETURN_IF_ERROR(env->SyncDir(files.dir));
  }
  FileState state;
  ORVA_RETURN_IF_ERROR(env->Probe(folder.entry(), &state));
  if (state == FileState::kAbsent) {
    ORVA_RETURN_IF_ERROR(MakeFolder(env, files, folder.entry()));
    ORVA_RETURN_IF_ERROR(env->SyncDir(files.folder.prefix()));
  }
  for (const LeftoverMove& m : *moves) ORVA_RETURN_IF_ERROR(env->RenameExact(m.from, m.to));
  // Each file is in its new place on disk, and gone from the old one,
  // before anything (a journal, whose torn beginning would make the files
  // at the work names a run's) is made.
  ORVA_RETURN_IF_ERROR(env->SyncDir(folder.prefix()));
  ORVA_RETURN_IF_ERROR(env->SyncDir(files.dir));
  for (const LeftoverMove& m : *moves) {
    con->Note(env->LinuxSide(m.from, why + ", so it is kept: moved to " + m.to));
  }
  return Status::OK();
}

}  // namespace orva::purge
