// The report of a run on the console: each record's line in record order,
// then the lines of its attachments' moves, named as the report names
// them (in capitals; a set-aside file by its place from the database's
// directory on, PathsOf's name).
#ifndef ORVA_PURGE_REPORT_H_
#define ORVA_PURGE_REPORT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/env.h"
#include "purge/database_files.h"
#include "purge/journal.h"
#include "purge/planner.h"

namespace orva::purge {

// The moves of a run by index, from its journal or, in a preview, from the
// plan.
using MoveSource = std::function<Status(uint32_t index, Move* move)>;

// The report of a complete run.
Status WriteReport(Env* env, const DatabaseFiles& files, const MoveSource& moves,
                   uint32_t move_count, const std::vector<bool>& deleted);

// A preview's report: the plan's moves, made nowhere.
Status WritePreview(Env* env, const DatabaseFiles& files,
                    const std::vector<bool>& deleted, Planner* planner);

// A data file that ends in a piece shorter than a record: every whole
// record is reported, and the read of the piece ends the run. Nothing is
// created, moved or exchanged, so the old state stays as it was.
Status ReportCutShortFile(Env* env, std::unique_ptr<File> data_file);

}  // namespace orva::purge

#endif  // ORVA_PURGE_REPORT_H_
