// The files of one database, named as the host names them, and the steps
// that bring them from one consistent state to another: replaying or
// undoing a journal's attachment renames, and telling the old data file
// from the new one.
#ifndef ORVA_PURGE_DATABASE_FILES_H_
#define ORVA_PURGE_DATABASE_FILES_H_

#include <cstdint>
#include <string>

#include "common/env.h"
#include "purge/catalogue.h"
#include "purge/journal.h"

namespace orva::purge {

constexpr size_t kDataRecordSize = 292;
constexpr size_t kDeletionMarkOffset = 255;
constexpr uint8_t kDeletionMark = '!';
// Attachment names carry four digits of the record number, so a data file
// of more records would give two records the same attachments.
constexpr uint64_t kMaxDataRecords = 9999;

struct DatabaseFiles {
  DatabaseFiles(const Catalogue& cat, int db);

  std::string dir;   // the entry's directory, a plain prefix
  std::string base;  // dir + "ORVA" + nn
  std::string bbs;   // the data file
  std::string bak;   // the work file (the new data)
  std::string tmp;   // the name the old data passes through
  std::string jnl;   // the journal of a run

  // The attachment of a record: kind JournalEntry::kTxt or kBin.
  std::string Attachment(uint16_t number, char kind) const;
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

// Makes every rename of entries [0, count) that is not yet made, in order.
Status ReplayRenames(Env* env, const DatabaseFiles& files,
                     JournalReader* journal, uint32_t count);
// Takes back every rename of entries [0, count) that was made, in reverse
// order.
Status UndoRenames(Env* env, const DatabaseFiles& files,
                   JournalReader* journal, uint32_t count);

// True when anything at all carries the name.
Status NameTaken(Env* env, const std::string& path, bool* taken);

}  // namespace orva::purge

#endif  // ORVA_PURGE_DATABASE_FILES_H_
