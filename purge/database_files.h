// The files of one database, named as the host names them.
#ifndef ORVA_PURGE_DATABASE_FILES_H_
#define ORVA_PURGE_DATABASE_FILES_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/catalogue.h"
#include "purge/attachments.h"
#include "purge/run_kind.h"

namespace orva::purge {

// A directory as the host names it: as an entry of the directory above it
// ("C:\DB\ORVA01.DEL"), or as the prefix of the names in it
// ("C:\DB\ORVA01.DEL\").
class DirName {
 public:
  explicit DirName(std::string entry) : entry_(std::move(entry)) {}
  const std::string& entry() const { return entry_; }
  std::string prefix() const { return entry_ + "\\"; }
  // The path of `name` in the directory.
  std::string operator/(std::string_view name) const {
    return prefix() + std::string(name);
  }

 private:
  std::string entry_;
};

// The number a run folder's name (four digits) gives; false for any other
// name.
bool RunFolderNumber(std::string_view name, uint16_t* number);

// The extensions of the names beside the data file that a run sets aside
// when no journal explains them (leftovers.h): an older program's exchange
// name and the names of a run's own files. A journal keeps one by its
// index here.
inline constexpr const char* kLeftoverExtensions[] = {"$$$", "BAK", "DRP", "RUN", "OLD", "RNS"};
inline constexpr size_t kLeftoverCount = std::size(kLeftoverExtensions);

struct DatabaseFiles {
  DatabaseFiles(const Catalogue& cat, int db);

  // The database's number in the catalogue and its short name (Shift-JIS,
  // its trailing blanks left out), as a report names it.
  int db;
  std::string short_name;
  // The entry's directory text: every name of the database is this text
  // followed directly by the name, as on DOS.
  std::string prefix;
  // The directory that holds those names (the prefix up to its last
  // separator, or its drive), as a prefix: every call on the directory
  // itself (entering it, its lock, its listing, its flush) is made on it,
  // so that a directory text without its final backslash ("C:\Z", whose
  // files are C:\ZORVA01.*) is worked in where its files are.
  std::string dir;
  // What of the prefix stands before "ORVA" in the names in `dir` ("Z"
  // there; normally nothing).
  std::string lead;
  std::string base;         // prefix + "ORVA" + nn
  std::string bbs;          // the data file
  // The names of a purge's work files beside the data file (RunFiles).
  std::string bak;          // ORVAnn.BAK: the new data
  std::string drp;          // ORVAnn.DRP: the records a purge drops
  std::string run;          // ORVAnn.RUN: the record of a purge
  std::string own_old;      // ORVAnn.OLD: a linked data file's original, while
                            // the data file is given a file of its own
  std::string rns;          // ORVAnn.RNS: the runs file a purge leaves
  std::string tmp;          // an older program's exchange name
  std::string jnl;          // the journal of a run
  std::string folder_name;  // "ORVA" + nn + ".DEL"
  DirName folder;           // prefix + folder_name: where files are set aside

  // The names a run writes beside the data file: the journal first, then
  // the work files' and the own copy's.
  std::array<const std::string*, 6> RunNames() const {
    return {&jnl, &bak, &drp, &run, &own_old, &rns};
  }

  std::string Attachment(uint16_t number, AttachmentKind kind,
                         Spelling spelling = kBuiltSpelling) const;
  std::string Interim(uint16_t number, AttachmentKind kind) const;
  // One run's set-aside folder: ORVAnn.DEL\nnnn.
  DirName RunFolder(uint16_t number) const;
  // Where `name` is set aside in run folder `number`, and how the report
  // names that place (from the database's directory on).
  std::string SetAsidePath(uint16_t number, std::string_view name) const;
  std::string SetAsideName(uint16_t number, std::string_view name) const;
  // The names the records a run drops and the record of the run have in
  // its folder: names that neither the host nor a run uses elsewhere, so
  // that files moved back out of a folder never take the data file's place.
  // (The previous version kept the dropped records as ORVAnn.BBS.)
  static constexpr char kKeptName[] = "dropped-records.bbs";
  static constexpr char kRecordName[] = "run-record.txt";
  static constexpr char kRestoredName[] = "restored-records.bbs";
  // The runs file (runs_file.h) in ORVAnn.DEL; in a run's first folder, the
  // one the purge found before it (kept with its record), the one an undo
  // found before it (while it is carried out), and an undo's new one
  // before it takes the name.
  static constexpr char kRunsName[] = "runs.txt";
  static constexpr char kRunsBeforeName[] = "runs-before.txt";
  static constexpr char kRunsUndoneName[] = "runs-undone.txt";
  static constexpr char kRunsNewName[] = "runs-new.txt";
  std::string RunsPath() const { return folder / kRunsName; }
  // A leftover's name (kLeftoverExtensions[index]) spelled on disk as
  // `spelling` says, in the database's directory; and the index and
  // spelling of such a name (false for any other name).
  std::string LeftoverName(size_t index, Spelling spelling) const;
  bool ParseLeftoverName(std::string_view name, size_t* index, Spelling* spelling) const;
  std::string DroppedName(bool legacy = false) const {
    return legacy ? base.substr(prefix.size()) + ".BBS" : kKeptName;
  }
  // What the run locks: the database's directory itself.
  std::string LockPath() const { return dir + "."; }
  // A name of the directory's listing without the lead ("ZORVA0001.txt"
  // to "ORVA0001.txt"), as the names of the database are parsed; false
  // for a name that does not begin with it.
  bool WithoutLead(std::string_view listed, std::string_view* name) const;
};

// The files of one run: the database's, and the work files that the run's
// kind writes before its commit and drops after it (or when it is rolled
// back).
struct RunFiles : DatabaseFiles {
  RunFiles(const DatabaseFiles& files, RunKind kind);

  RunKind kind;
  // The new data: a purge's ORVAnn.BAK; an undo's restored-records.bbs in
  // the first folder of the purge it undoes.
  std::string new_data;
  // A purge's ORVAnn.DRP and ORVAnn.RUN; "" for an undo, which drops no
  // record and records nothing of its own.
  std::string dropped;
  std::string record;
  // The runs file the run leaves: a purge's ORVAnn.RNS; an undo's
  // runs-new.txt beside its new data.
  std::string runs_new;
  // The directory the work files are in, as a prefix.
  std::string work_dir;

  std::array<const std::string*, 4> work_files() const {
    return {&new_data, &dropped, &record, &runs_new};
  }
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_DATABASE_FILES_H_
