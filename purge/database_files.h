// The files of one database, named as the host names them, and how the old
// and the new data file are told apart.
#ifndef ORVA_PURGE_DATABASE_FILES_H_
#define ORVA_PURGE_DATABASE_FILES_H_

#include <cstdint>
#include <string>

#include "common/env.h"
#include "purge/attachments.h"
#include "purge/catalogue.h"
#include "purge/journal.h"

namespace orva::purge {

struct DatabaseFiles {
  DatabaseFiles(const Catalogue& cat, int db);

  std::string dir;          // the entry's directory, a plain prefix
  std::string base;         // dir + "ORVA" + nn
  std::string bbs;          // the data file
  std::string bak;          // the work file (the new data)
  std::string tmp;          // an older program's exchange name
  std::string jnl;          // the journal of a run
  std::string folder_name;  // "ORVA" + nn + ".DEL"
  std::string folder;       // dir + folder_name: where files are set aside

  std::string Attachment(uint16_t number, AttachmentKind kind,
                         Spelling spelling = kBuiltSpelling) const;
  std::string Interim(uint16_t number, AttachmentKind kind) const;
  // One run's set-aside folder, as a directory prefix: ORVAnn.DEL\nnnn\.
  std::string RunFolder(uint16_t number) const;
  // What the run locks: the database's directory itself.
  std::string LockPath() const { return dir + "."; }
};

// What a data file holds, told by its size and CRC.
enum class DataState { kAbsent, kOld, kNew, kBoth, kOther };

inline bool HoldsOld(DataState s) {
  return s == DataState::kOld || s == DataState::kBoth;
}
inline bool HoldsNew(DataState s) {
  return s == DataState::kNew || s == DataState::kBoth;
}

Status ClassifyData(Env* env, const std::string& path, const DataFacts& facts,
                    DataState* state);

}  // namespace orva::purge

#endif  // ORVA_PURGE_DATABASE_FILES_H_
