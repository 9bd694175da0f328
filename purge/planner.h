// Where every attachment of a purge goes, record by record, as the purge's
// plan (plan.h) holds it:
//  - the attachments of a deleted record, all of them, are set aside;
//  - a live record that gets a new number takes the entry its old name
//    means to the new name, and sets aside every further entry of the old
//    name in another letter case.
// A move goes straight to its new name in phase A when that name is free
// from the start. A new name still held by another file is free once phase
// A has moved that file away (it always moves away too); the move then
// waits for phase B, from its old name when no record's new number is its
// old one (nothing needs that name in phase A), else through its interim
// name. Set-aside files go to the run's folders (set_aside_folders.h).
#ifndef ORVA_PURGE_PLANNER_H_
#define ORVA_PURGE_PLANNER_H_

#include <cstdint>
#include <vector>

#include "common/env.h"
#include "purge/attachments.h"
#include "purge/database_files.h"
#include "purge/plan.h"
#include "purge/set_aside_folders.h"

namespace orva::purge {

// Only a file moves: a regular file, or a link to one. A refusal names the
// entry of record `number` that is neither.
Status CheckMovable(Env* env, const DatabaseFiles& files, uint16_t number,
                    AttachmentKind kind, const AttachmentEntry& entry);

// How an attachment of record `number` moves to the name of number
// `target`, by the rule above: straight where that name is free from the
// start; else, once phase A has moved its holder away, through its interim
// name when its old name is needed in phase A (another file moves to it),
// or from its old name in phase B. False when it would need an interim
// name that something else holds.
bool RenumberKind(const DirectoryScan& scan, uint16_t number, AttachmentKind kind,
                  uint16_t target, bool old_name_needed, Move::Kind* way);

class Planner {
 public:
  // `deleted` holds each record's mark, record n at n-1; `folders` gives
  // the run its folder numbers.
  Planner(Env* env, const DatabaseFiles& files, const DirectoryScan& scan,
          const std::vector<bool>& deleted, SetAsideFolders* folders);

  // Looks at every move before anything changes. A refusal names the first
  // entry in record order that cannot be handled: one that is not a file
  // where a file must move or be set aside, a stray under an interim name
  // a move needs, a set-aside folder's name held by something that is not
  // a directory.
  Status Check();

  // The purge's plan: every record, its moves, and last the moves of the
  // run's record (when it keeps one: it drops a record or kept a leftover)
  // and of its dropped records. Call after Check.
  Status Fill(std::vector<LeftoverMove> kept, Plan* plan);

 private:
  // Whether a walk over a record's entries checks them or adds their
  // moves to a plan.
  enum class Pass { kCheck, kAdd };
  Status Walk(uint16_t number, Pass pass, Plan* plan);

  Env* env_;
  const DatabaseFiles& files_;
  const DirectoryScan& scan_;
  const std::vector<bool>& deleted_;
  SetAsideFolders* folders_;
  uint16_t live_count_ = 0;            // the records of the new data file
  std::vector<uint16_t> new_numbers_;  // each record's, 0 for a deleted one
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_PLANNER_H_
