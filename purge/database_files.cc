#include "purge/database_files.h"

#include <vector>

#include "common/text.h"
#include "purge/crc32.h"

namespace orva::purge {

DatabaseFiles::DatabaseFiles(const Catalogue& cat, int db)
    : dir(cat.entry(db).data_dir.str()),
      base(DatabaseBase(cat, db)),
      bbs(base + ".BBS"),
      bak(base + ".BAK"),
      tmp(base + ".$$$"),
      jnl(base + ".JNL") {}

std::string DatabaseFiles::Attachment(uint16_t number, char kind) const {
  return dir + "ORVA" + ZeroPad(number, 4) +
         (kind == JournalEntry::kTxt ? ".txt" : ".bin");
}

Status NameTaken(Env* env, const std::string& path, bool* taken) {
  FileState state;
  ORVA_RETURN_IF_ERROR(env->Probe(path, &state));
  *taken = state != FileState::kAbsent;
  return Status::OK();
}

Status ClassifyData(Env* env, const std::string& path, const DataFacts& facts,
                    DataState* state) {
  FileState fs;
  ORVA_RETURN_IF_ERROR(env->Probe(path, &fs));
  if (fs == FileState::kAbsent) {
    *state = DataState::kAbsent;
    return Status::OK();
  }
  if (fs == FileState::kNotRegular) {
    *state = DataState::kOther;
    return Status::OK();
  }
  std::unique_ptr<File> file;
  ORVA_RETURN_IF_ERROR(env->OpenRead(path, &file));
  uint64_t size = 0;
  ORVA_RETURN_IF_ERROR(file->Size(&size));
  const bool may_be_old = size == facts.old_size;
  const bool may_be_new = size == facts.new_size;
  if (!may_be_old && !may_be_new) {
    *state = DataState::kOther;
    return file->Close();
  }
  uint32_t crc = 0;
  std::vector<uint8_t> buf(64 * 1024);
  uint64_t done = 0;
  while (done < size) {
    size_t got = 0;
    ORVA_RETURN_IF_ERROR(file->Read(buf.data(), buf.size(), &got));
    if (got == 0) break;
    crc = Crc32(crc, buf.data(), got);
    done += got;
  }
  ORVA_RETURN_IF_ERROR(file->Close());
  const bool old_match = may_be_old && done == size && crc == facts.old_crc;
  const bool new_match = may_be_new && done == size && crc == facts.new_crc;
  if (old_match && new_match) {
    *state = DataState::kBoth;
  } else if (old_match) {
    *state = DataState::kOld;
  } else if (new_match) {
    *state = DataState::kNew;
  } else {
    *state = DataState::kOther;
  }
  return Status::OK();
}

// The journal's renames are planned so that each new name is free once the
// renames before it are made; a prefix of them made is the only state an
// interruption leaves. Forwards, a rename is made when its new name is free
// and its old name is there; backwards, it is taken back when its new name
// is there and its old name is free. Both directions are safe to repeat.
Status ReplayRenames(Env* env, const DatabaseFiles& files,
                     JournalReader* journal, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    JournalEntry e;
    ORVA_RETURN_IF_ERROR(journal->Entry(i, &e));
    if (!e.is_rename()) continue;
    const std::string from = files.Attachment(e.old_number, e.kind);
    const std::string to = files.Attachment(e.new_number, e.kind);
    bool to_taken = false;
    ORVA_RETURN_IF_ERROR(NameTaken(env, to, &to_taken));
    if (to_taken) continue;
    bool from_there = false;
    ORVA_RETURN_IF_ERROR(NameTaken(env, from, &from_there));
    if (!from_there) continue;
    ORVA_RETURN_IF_ERROR(env->Rename(from, to));
  }
  return Status::OK();
}

Status UndoRenames(Env* env, const DatabaseFiles& files,
                   JournalReader* journal, uint32_t count) {
  for (uint32_t i = count; i-- > 0;) {
    JournalEntry e;
    ORVA_RETURN_IF_ERROR(journal->Entry(i, &e));
    if (!e.is_rename()) continue;
    const std::string from = files.Attachment(e.old_number, e.kind);
    const std::string to = files.Attachment(e.new_number, e.kind);
    bool from_taken = false;
    ORVA_RETURN_IF_ERROR(NameTaken(env, from, &from_taken));
    if (from_taken) continue;
    bool to_there = false;
    ORVA_RETURN_IF_ERROR(NameTaken(env, to, &to_there));
    if (!to_there) continue;
    ORVA_RETURN_IF_ERROR(env->Rename(to, from));
  }
  return Status::OK();
}

}  // namespace orva::purge
