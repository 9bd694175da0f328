/*
 * Derives the paths and names a run uses for one database from its catalogue entry, and recognises
 * such names when a directory listing shows them. The entry's directory text is split once, into a
 * directory and a lead, and the file names are built on the whole text. RunFiles copies those
 * names and then picks the work files by the kind of run. Names written into a folder and names
 * read back go through paired functions, so the two forms must change together.
 */
#include "purge/database_files.h"

#include "common/dos_path.h"
#include "common/text.h"

namespace orva::purge {

// Four digits give at most 9999, so the sum cannot overflow 16 bits. "0012" gives 12 and "0000"
// gives 0; *number is written only on success.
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

// Members are initialised in the order the struct declares them, and later ones are built from
// earlier ones (dir from prefix, lead from dir, bbs from base), so moving a declaration can make
// one read a string not yet built.
DatabaseFiles::DatabaseFiles(const Catalogue& cat, int db_number)
    : db(db_number),
      short_name(cat.entry(db_number).short_name.str()),
      prefix(cat.entry(db).data_dir.str()),
      dir(prefix.substr(0, DirectoryPrefixLength(prefix))),
      lead(prefix.substr(dir.size())),
      base(DatabaseBase(cat, db)),
      bbs(base + ".BBS"),
      bak(base + ".BAK"),
      drp(base + ".DRP"),
      run(base + ".RUN"),
      own_old(base + ".OLD"),
      rns(base + ".RNS"),
      tmp(base + ".$$$"),
      jnl(base + ".JNL"),
      folder_name(DatabaseStem(db) + ".DEL"),
      folder(prefix + folder_name) {
  while (!short_name.empty() && short_name.back() == ' ') short_name.pop_back();
}

// An undo leaves dropped and record empty, so a walk over work_files() meets empty names there.
RunFiles::RunFiles(const DatabaseFiles& files, RunKind run_kind)
    : DatabaseFiles(files), kind(run_kind) {
  if (kind.undoes()) {
    work_dir = RunFolder(kind.folder).prefix();
    new_data = RunFolder(kind.folder) / kRestoredName;
    runs_new = RunFolder(kind.folder) / kRunsNewName;
  } else {
    work_dir = dir;
    new_data = bak;
    dropped = drp;
    record = run;
    runs_new = rns;
  }
}

namespace {

// Where the seven letters of a leftover's name ("ORVAnn.EXT") stand.
constexpr size_t kLeftoverLetters[] = {0, 1, 2, 3, 7, 8, 9};

}  // namespace

// The result is a view into `listed` and lasts only as long as its characters do; on false *name
// is left alone.
bool DatabaseFiles::WithoutLead(std::string_view listed, std::string_view* name) const {
  if (listed.size() < lead.size() || !SameFoldedName(listed.substr(0, lead.size()), lead)) {
    return false;
  }
  *name = listed.substr(lead.size());
  return true;
}

// Bit i of the spelling lowers the i-th letter position: for ORVA01.BAK, bits 4 to 6 give
// "ORVA01.bak". The test for A to Z leaves the "$" of "$$$" as it is.
std::string DatabaseFiles::LeftoverName(size_t index, Spelling spelling) const {
  std::string name = base.substr(prefix.size()) + "." + kLeftoverExtensions[index];
  for (size_t i = 0; i < std::size(kLeftoverLetters); ++i) {
    char& c = name[kLeftoverLetters[i]];
    if ((spelling >> i & 1) != 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// Reads the letter case into a mask, then rebuilds each candidate with that mask and compares
// exactly. "orva01.BAK" gives mask 15 and index 1 for database 1, while another database's number
// or a longer name matches no candidate.
bool DatabaseFiles::ParseLeftoverName(std::string_view name, size_t* index,
                                      Spelling* spelling) const {
  Spelling s = 0;
  for (size_t i = 0; i < std::size(kLeftoverLetters); ++i) {
    const size_t at = kLeftoverLetters[i];
    // The length check keeps a short name from being read past its end; it then fails the
    // comparison below.
    if (at < name.size() && name[at] >= 'a' && name[at] <= 'z') {
      s = static_cast<Spelling>(s | (1u << i));
    }
  }
  for (size_t k = 0; k < kLeftoverCount; ++k) {
    if (LeftoverName(k, s) == name) {
      *index = k;
      *spelling = s;
      return true;
    }
  }
  return false;
}

std::string DatabaseFiles::Attachment(uint16_t number, AttachmentKind kind,
                                      Spelling spelling) const {
  return prefix + AttachmentName(number, kind, spelling);
}

std::string DatabaseFiles::Interim(uint16_t number, AttachmentKind kind) const {
  return prefix + InterimName(number, kind);
}

// Pads to the four digits that RunFolderNumber reads back: 7 becomes "0007".
DirName DatabaseFiles::RunFolder(uint16_t number) const {
  return DirName(folder / ZeroPad(number, 4));
}

// Gives the same path as RunFolder(number) / name, since folder is prefix followed by folder_name.
std::string DatabaseFiles::SetAsidePath(uint16_t number,
                                        std::string_view name) const {
  return prefix + SetAsideName(number, name);
}

std::string DatabaseFiles::SetAsideName(uint16_t number,
                                        std::string_view name) const {
  return folder_name + "\\" + ZeroPad(number, 4) + "\\" + std::string(name);
}

}  // namespace orva::purge
