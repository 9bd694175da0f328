#include "purge/leftovers.h"

#include <algorithm>

#include "common/dos_path.h"

namespace orva::purge {

Status FindLeftovers(Env* env, const DatabaseFiles& files,
                     const std::vector<const std::string*>& names,
                     std::vector<std::string>* found) {
  found->clear();
  std::vector<std::string> spellings;
  // A directory may hold tens of thousands of names: each name's spellings
  // are looked up, not every name compared.
  for (const std::string* n : names) {
    const std::string listed_name = files.lead + n->substr(files.prefix.size());
    ORVA_RETURN_IF_ERROR(
        env->ListSpellings(files.dir, listed_name, [&](std::string_view listed, EntryType type) {
          std::string_view name;
          if (type == EntryType::kDirectory || type == EntryType::kOther ||
              !files.WithoutLead(listed, &name)) {
            return;
          }
          spellings.emplace_back(name);
        }));
  }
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
                         const std::vector<std::string>& found, SetAsideFolders* folders,
                         RunMode mode, const std::string& why, RunReport* report,
                         std::vector<LeftoverMove>* moves) {
  moves->clear();
  if (found.empty()) return Status::OK();
  uint16_t number = 0;
  ORVA_RETURN_IF_ERROR(folders->Free(0, &number));
  const DirName folder = files.RunFolder(number);
  for (const std::string& path : found) {
    moves->push_back({path, folder / path.substr(files.prefix.size())});
  }
  if (mode == RunMode::kPreview) {
    for (const LeftoverMove& m : *moves) report->Kept(m, why);
    return Status::OK();
  }
  if (!folders->there()) {
    ORVA_RETURN_IF_ERROR(SetAsideFolders::Make(env, files, files.folder.entry()));
    ORVA_RETURN_IF_ERROR(env->SyncDir(files.dir));
  }
  FileState state;
  ORVA_RETURN_IF_ERROR(env->Probe(folder.entry(), &state));
  if (state == FileState::kAbsent) {
    ORVA_RETURN_IF_ERROR(SetAsideFolders::Make(env, files, folder.entry()));
    ORVA_RETURN_IF_ERROR(env->SyncDir(files.folder.prefix()));
  }
  for (const LeftoverMove& m : *moves) ORVA_RETURN_IF_ERROR(env->RenameExact(m.from, m.to));
  // Each file is in its new place on disk, and gone from the old one,
  // before anything (a journal, whose torn beginning would make the files
  // at the work names a run's) is made.
  ORVA_RETURN_IF_ERROR(env->SyncDir(folder.prefix()));
  ORVA_RETURN_IF_ERROR(env->SyncDir(files.dir));
  for (const LeftoverMove& m : *moves) report->Kept(m, why);
  return Status::OK();
}

}  // namespace orva::purge
