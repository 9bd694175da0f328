// Where every attachment of a purge run goes, record by record:
//  - the attachments of a deleted record, all of them, are set aside;
//  - a live record that gets a new number takes the entry its old name
//    means to the new name, and sets aside every further entry of the old
//    name in another letter case.
// A move goes straight to its new name in phase A when that name is free
// from the start. A new name still held by another file is free once phase
// A has moved that file away (it always moves away too); the move then
// waits for phase B, from its old name when no record's new number is its
// old one (nothing needs that name in phase A), else through its interim
// name. Set-aside files go to a folder of the run in ORVAnn.DEL; a second
// entry of one name in another case goes to the run's next folder, since
// one folder holds each name once.
#ifndef ORVA_PURGE_PLANNER_H_
#define ORVA_PURGE_PLANNER_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "common/env.h"
#include "purge/attachments.h"
#include "purge/database_files.h"
#include "purge/journal.h"

namespace orva::purge {

// Only a file moves: a regular file, or a link to one. A refusal names the
// entry of record `number` that is neither.
Status CheckMovable(Env* env, const DatabaseFiles& files, uint16_t number,
                    AttachmentKind kind, const AttachmentEntry& entry);

class Planner {
 public:
  // `deleted` holds each record's mark, record n at n-1.
  Planner(Env* env, const DatabaseFiles& files, const DirectoryScan& scan,
          const std::vector<bool>& deleted);

  // Looks at every move before anything changes. A refusal names the first
  // entry in record order that cannot be handled: one that is not a file
  // where a file must move or be set aside, a stray under an interim name
  // a move needs, a set-aside folder's name held by something that is not
  // a directory.
  Status Check();

  // The moves of record `number`, in the order the report tells them.
  // Called after Check.
  Status MovesOf(uint16_t number, const std::function<Status(const Move&)>& emit);

  // The move of the records the run drops into its first folder; call
  // after every record's moves, when the run drops any.
  Status DroppedMove(Move* move);

  // Whether the run makes ORVAnn.DEL.
  bool made_folder() const { return make_folder_; }
  // The number of the run's first folder, where the dropped records go.
  Status FirstFolder(uint16_t* number) { return Folder(0, number); }

 private:
  // Whether a walk over a record's entries checks them or hands their
  // moves on.
  enum class Pass { kCheck, kEmit };
  Status Walk(uint16_t number, Pass pass,
              const std::function<Status(const Move&)>& emit);
  // The run's folder for set-aside entries of the given rank: the first
  // numbers that ORVAnn.DEL does not hold yet.
  Status Folder(size_t rank, uint16_t* number);
  Status ReadFolder();

  Env* env_;
  const DatabaseFiles& files_;
  const DirectoryScan& scan_;
  const std::vector<bool>& deleted_;
  uint16_t live_count_ = 0;        // the records of the new data file
  std::vector<uint16_t> new_numbers_;  // each record's, 0 for a deleted one
  bool folder_read_ = false;
  bool make_folder_ = false;
  std::vector<bool> taken_;        // folder numbers ORVAnn.DEL holds
  std::vector<uint16_t> folders_;  // the run's folders, by rank
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_PLANNER_H_
