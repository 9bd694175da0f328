// The set-aside folder ORVAnn.DEL and the run folders nnnn in it: the one
// place that lists them, gives a run its folder numbers, makes them, finds
// the latest purge's and removes those left empty.
//
// Each run that sets anything aside, drops a record or keeps its record has
// folders of its own: its first one holds its dropped records, its record
// and the leftovers it kept; an attachment set aside goes to the first one
// too, a second entry of one name in another case to the next, since a
// folder holds each name once.
#ifndef ORVA_PURGE_SET_ASIDE_FOLDERS_H_
#define ORVA_PURGE_SET_ASIDE_FOLDERS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/env.h"
#include "purge/database_files.h"

namespace orva::purge {

class SetAsideFolders {
 public:
  SetAsideFolders(Env* env, const DatabaseFiles& files) : env_(env), files_(files) {}

  // Reads which run folders are there, once; a later call reads nothing.
  // A name of ORVAnn.DEL held by something that is not a directory, or a
  // folder that cannot be listed, refuses the run (its line, "を作成で
  // きません").
  Status Read();
  // Whether ORVAnn.DEL is there (after Read).
  bool there() const { return there_; }
  // The run folders that are there, ascending (after Read).
  const std::vector<uint16_t>& numbers() const { return numbers_; }

  // The folder of a run's given rank (0 for its first): the first numbers
  // ORVAnn.DEL does not hold. Refused when every number up to 9999 is used.
  Status Free(size_t rank, uint16_t* number);

  // The latest purge's folder: the highest-numbered one that holds a run's
  // record; 0 when none does.
  Status Latest(uint16_t* folder);

  // Makes a folder (ORVAnn.DEL or a run folder), owned like the database's
  // directory, so that the host's own user can clean up what a run as
  // root made.
  static Status Make(Env* env, const DatabaseFiles& files, const std::string& path);
  // Removes `dir` when it holds nothing; a folder already gone is fine.
  static Status RemoveIfEmpty(Env* env, const DirName& dir);

 private:
  Env* env_;
  const DatabaseFiles& files_;
  bool read_ = false;
  bool there_ = false;
  std::vector<uint16_t> numbers_;
  std::vector<uint16_t> given_;  // the run's folders, by rank
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_SET_ASIDE_FOLDERS_H_
