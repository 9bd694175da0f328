// The set-aside folder ORVAnn.DEL and the run folders nnnn in it: the one
// place that lists them, reads the runs file (runs_file.h), gives a run its
// folder numbers, makes them and removes those left empty.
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
#include "purge/runs_file.h"

namespace orva::purge {

class SetAsideFolders {
 public:
  SetAsideFolders(Env* env, const DatabaseFiles& files) : env_(env), files_(files) {}

  // Reads which run folders are there and the runs file, once; a later
  // call reads nothing. A name of ORVAnn.DEL held by something that is not
  // a directory, a folder that cannot be listed, or the runs file's name
  // held by something that is neither a file nor a link refuses the run
  // (its line, "を作成できません").
  Status Read();
  // Whether ORVAnn.DEL is there (after Read).
  bool there() const { return there_; }
  // The run folders that are there, ascending (after Read).
  const std::vector<uint16_t>& numbers() const { return numbers_; }

  // The runs file as found (after Read): absent, sound (runs()) or
  // damaged (runs_fault() says why).
  RunsFileState runs_state() const { return runs_state_; }
  const RunsFile& runs() const { return runs_; }
  const std::string& runs_fault() const { return runs_fault_; }

  // The folder of a run's given rank (0 for its first): the numbers after
  // the highest that a run ever made (the sound runs file's) and that
  // ORVAnn.DEL holds, so that no number is given twice. Refused past 9999.
  Status Free(size_t rank, uint16_t* number);
  // The highest number Free gave; 0 when none.
  uint16_t highest_given() const { return given_.empty() ? 0 : given_.back(); }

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
  RunsFileState runs_state_ = RunsFileState::kAbsent;
  RunsFile runs_;
  std::string runs_fault_;
  std::vector<uint16_t> given_;  // the run's folders, by rank
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_SET_ASIDE_FOLDERS_H_
