#include "purge/database_files.h"

#include "common/text.h"

namespace orva::purge {

bool RunFolderNumber(std::string_view name, uint16_t* number) {
  if (name.size() != 4) return false;
  uint16_t n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
    n = static_cast<uint16_t>(n * 10 + (c - '0'));
  }
  *number = n;
  return true;
}

DatabaseFiles::DatabaseFiles(const Catalogue& cat, int db)
    : dir(cat.entry(db).data_dir.str()),
      base(DatabaseBase(cat, db)),
      bbs(base + ".BBS"),
      new_data(base + ".BAK"),
      dropped(base + ".DRP"),
      record(base + ".RUN"),
      own_old(base + ".OLD"),
      tmp(base + ".$$$"),
      jnl(base + ".JNL"),
      folder_name(DatabaseStem(db) + ".DEL"),
      folder(dir + folder_name) {}

std::string DatabaseFiles::Attachment(uint16_t number, AttachmentKind kind,
                                      Spelling spelling) const {
  return dir + AttachmentName(number, kind, spelling);
}

std::string DatabaseFiles::Interim(uint16_t number, AttachmentKind kind) const {
  return dir + InterimName(number, kind);
}

DirName DatabaseFiles::RunFolder(uint16_t number) const {
  return DirName(folder / ZeroPad(number, 4));
}

std::string DatabaseFiles::SetAsidePath(uint16_t number,
                                        std::string_view name) const {
  return dir + SetAsideName(number, name);
}

std::string DatabaseFiles::SetAsideName(uint16_t number,
                                        std::string_view name) const {
  return folder_name + "\\" + ZeroPad(number, 4) + "\\" + std::string(name);
}

}  // namespace orva::purge
