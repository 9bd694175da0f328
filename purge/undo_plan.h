// What undoing one purge does, worked out whole before anything changes:
// the moves that give every record and file back its place before the
// purge, and the run's plan they make. Whether the data file is still the
// one the purge left is undo_check's.
#ifndef ORVA_PURGE_UNDO_PLAN_H_
#define ORVA_PURGE_UNDO_PLAN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/env.h"
#include "purge/database_files.h"
#include "purge/moves.h"
#include "purge/plan.h"
#include "purge/run_record.h"
#include "purge/runs_file.h"

namespace orva::purge {

// What undoing one purge does, worked out whole before anything changes;
// then made the run's plan (ToPlan).
struct UndoPlan {
  uint16_t folder = 0;  // the purge's first folder, where its record is
  RunsFile runs;        // the runs file that names it
  RunRecord record;
  uint16_t now = 0;       // the data file's records now
  uint16_t restored = 0;  // its records once the purge is undone
  // Each record's number afterwards, record i (now) at i - 1.
  std::vector<uint16_t> number_of;
  // In the order of the numbers they reach; the leftovers last.
  std::vector<Move> moves;
};

// Where the purge of `folder` keeps its run record.
std::string RecordPath(const DatabaseFiles& files, uint16_t folder);

// Nothing is changed; the reason goes beside the console.
Status CannotUndo(const DatabaseFiles& files, std::string reason);

// The refusal of a run record that does not hold what it must.
Status RecordDamaged(const DatabaseFiles& files, uint16_t folder, const std::string& what);

// What a refusal adds where something a purge set aside or dropped is back
// in the directory: how to take the purge back all the same.
std::string ByHand(const DatabaseFiles& files, uint16_t folder);

// Works out plan->moves from plan->record, plan->now and plan->restored,
// refusing what cannot be done whole; `shared` is whether other names
// (hard links) share the data file.
Status PlanUndoMoves(Env* env, const DatabaseFiles& files, bool shared, UndoPlan* plan);

// The run's plan: each record as it was, in order, with the moves that
// reach its number; the leftovers; then the runs file, which names the
// purge before as the latest. Where there is none, and the purge made
// ORVAnn.DEL, the runs file goes with the rest of what it made.
Plan ToPlan(const UndoPlan& u);

}  // namespace orva::purge

#endif  // ORVA_PURGE_UNDO_PLAN_H_
