/*
 * Takes back a database's latest purge by rebuilding the data file from its present records and
 * the dropped ones, and by planning the file moves that go with it. One UndoPlan is carried
 * through the steps and filled on the way: FindLatest sets the folder, ReadRecord the record,
 * CheckCounts the counts and the numbering, PlanUndoMoves the moves. Each step relies on those
 * before it, so their order matters. Only then does the run either tell the plan or commit it,
 * with UndoPass writing the new data.
 */
#include "purge/undo.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/console_codec.h"
#include "common/record_file.h"
#include "common/text.h"
#include "purge/crc32.h"
#include "purge/data_record.h"
#include "purge/database_files.h"
#include "purge/run.h"
#include "purge/run_record.h"
#include "purge/undo_check.h"
#include "purge/undo_plan.h"

namespace orva::purge {

namespace {

constexpr size_t kBufferRecords = 256;

// The latest purge: the one the runs file names, whose folder must be
// there. A purge recorded before there was a runs file is not taken back:
// nothing says it is the latest. Where there is none, *none says why and
// plan->folder is 0.
Status FindLatest(const DatabaseFiles& files, SetAsideFolders* folders, UndoPlan* plan,
                  std::string* none) {
  // The state, the runs file and the folder numbers asked for below are filled by this call.
  ORVA_RETURN_IF_ERROR(folders->Read());
  const std::string runs = files.RunsPath().substr(files.prefix.size());
  switch (folders->runs_state()) {
    case RunsFileState::kAbsent:
      // Folders without it are an earlier version's, or runs' of no record.
      *none = "no purge to take back: " + runs + ", which names the latest purge, is not there" +
              (folders->numbers().empty()
                   ? ""
                   : " (a purge recorded by an earlier version of purge, which kept none, is "
                     "not taken back)");
      return Status::OK();
    case RunsFileState::kDamaged:
      // A damaged runs file is a refusal whatever NoPurge says, since it comes back as a failed
      // Status and not through *none.
      return CannotUndo(files, runs + ", which names the latest purge, is damaged: " +
                                   folders->runs_fault());
    case RunsFileState::kSound:
      break;
  }
  plan->runs = folders->runs();
  plan->folder = plan->runs.latest;
  if (plan->folder == 0) {
    *none = "no purge to take back: " + runs + " names none (the purges it counted are taken back)";
    return Status::OK();
  }
  const std::vector<uint16_t>& there = folders->numbers();
  // The search needs the ascending order that Read gives the numbers.
  if (!std::binary_search(there.begin(), there.end(), plan->folder)) {
    return CannotUndo(files, "the latest purge, " + ZeroPad(plan->folder, 4) +
                                 ", has no folder any more");
  }
  return Status::OK();
}

// The record, read as the untrusted text it is, and held to what taking
// its run back relies on: the records' new numbers and kept places in
// order, the kept records under the name a run gives them.
Status ReadRecord(Env* env, const DatabaseFiles& files, int16_t db, UndoPlan* plan) {
  const std::string path = RecordPath(files, plan->folder);
  std::unique_ptr<ConsoleCodec> codec;
  ORVA_RETURN_IF_ERROR(ConsoleCodec::Open(&codec));
  std::string fault;
  // Two results come back: the Status tells a failure to read, while fault tells what is wrong
  // with the text that was read. The checks below add to fault only while it is empty, so the
  // first one found is reported.
  Status s = ReadRunRecord(env, path, codec.get(), &plan->record, &fault);
  if (s.IsUnopenable()) return CannotUndo(files, path + " cannot be read: " + s.reason());
  ORVA_RETURN_IF_ERROR(s);
  const RunRecord& r = plan->record;
  if (fault.empty() && r.database != db) fault = "it is the record of another database";
  if (fault.empty() && r.folder != plan->folder) {
    fault = "it is the record of the purge of folder " + ZeroPad(r.folder, 4);
  }
  // OpenKept joins this name to the run folder, so the record must not be able to choose another
  // file.
  if (fault.empty() && !r.kept_file.empty() && r.kept_file != DatabaseFiles::kKeptName) {
    fault = "its kept records are not named " + std::string(DatabaseFiles::kKeptName);
  }
  uint16_t kept = 0;
  uint16_t dropped = 0;
  for (const RecordFate& f : r.records) {
    if (!fault.empty()) break;
    // Kept and dropped records are counted apart, each from 1 without gaps: kept, dropped, kept
    // must carry 1, 1, 2. CheckCounts uses the kept numbers as indexes, and UndoPass reads both
    // files straight through in this order.
    if (f.number != (f.dropped ? ++dropped : ++kept)) fault = "its records are out of order";
  }
  return fault.empty() ? Status::OK() : RecordDamaged(files, plan->folder, fault);
}

// The data file must hold at least the records the purge left, whose
// numbers the undo gives back; whether they are still those records is
// CheckDataAgainstRecord's.
Status CheckCounts(const DatabaseFiles& files, const Run& run, UndoPlan* plan) {
  const RunRecord& r = plan->record;
  if (run.size() % DataRecord::kSize != 0) {
    return CannotUndo(files, "it does not end on a whole record");
  }
  const uint64_t now = run.size() / DataRecord::kSize;
  if (now < r.records_after) {
    return CannotUndo(files, "it has " + std::to_string(now) +
                                     " records, fewer than the " +
                                     std::to_string(r.records_after) + " the purge left");
  }
  // Records appended since the purge are added to the old count. With 10 before, 7 after and 9
  // now, 10 + (9 - 7) = 12 are restored. The limit is checked on the wide value, before it is cut
  // to 16 bits.
  const uint64_t restored = r.records_before + (now - r.records_after);
  if (restored > kMaxDataRecords) {
    return CannotUndo(files, "with the records appended since, it would have more "
                                 "records than four-digit attachment names can number");
  }
  plan->now = static_cast<uint16_t>(now);
  plan->restored = static_cast<uint16_t>(restored);
  // Indexed by a record's present number less 1, it holds the number that record gets back.
  plan->number_of.assign(plan->now, 0);
  for (size_t j = 0; j < r.records.size(); ++j) {
    const RecordFate& f = r.records[j];
    // For the fates kept, dropped, kept, present records 1 and 2 go back to 1 and 3; the dropped
    // one has no present number and is left out.
    if (!f.dropped) plan->number_of[f.number - 1] = static_cast<uint16_t>(j + 1);
  }
  // Appended records follow the old ones in their present order: with 10 before, 7 after and 9
  // now, records 8 and 9 become 11 and 12.
  for (uint16_t i = r.records_after; i < plan->now; ++i) {
    plan->number_of[i] = static_cast<uint16_t>(r.records_before + (i + 1 - r.records_after));
  }
  return Status::OK();
}

// The kept records, which must be the records the purge dropped.
Status OpenKept(Env* env, const DatabaseFiles& files, const UndoPlan& plan,
                std::unique_ptr<File>* kept) {
  const RunRecord& r = plan.record;
  // *kept stays null here, which the check and UndoPass both take to mean that no record was
  // dropped.
  if (r.kept_file.empty()) return Status::OK();
  const std::string path = files.RunFolder(plan.folder) / r.kept_file;
  Status s = env->OpenRead(path, kept);
  if (s.IsUnopenable()) {
    return CannotUndo(files, path.substr(files.prefix.size()) + " cannot be read: " + s.reason());
  }
  ORVA_RETURN_IF_ERROR(s);
  uint64_t size = 0;
  ORVA_RETURN_IF_ERROR((*kept)->Size(&size));
  const uint64_t dropped = r.records_before - r.records_after;
  // The size must match exactly: UndoPass takes one record from this file for each restored step,
  // by position alone.
  if (size != dropped * DataRecord::kSize) {
    return CannotUndo(files, path.substr(files.prefix.size()) + " does not hold the " +
                                     std::to_string(dropped) + " records the purge dropped");
  }
  return Status::OK();
}

// An undo's transform of the data: each record as it was, from the data
// file as it is now or from the dropped records.
class UndoPass final : public DataPass {
 public:
  // The pass takes over the kept file but only refers to the two plans, which must outlive it.
  UndoPass(const UndoPlan& undo, const Plan& plan, std::unique_ptr<File> kept)
      : undo_(undo), plan_(plan), kept_(std::move(kept)) {}

  // Goes through the plan's steps in order of new number, taking each record from one of two
  // inputs that are read forwards only. A kept file is moved into its reader, so a pass is good
  // for one Write.
  Status Write(std::unique_ptr<File>* data_file, WorkFiles* work_files,
               DataFacts* facts) override {
    RecordReader data(std::move(*data_file), DataRecord::kSize, kBufferRecords);
    ORVA_RETURN_IF_ERROR(data.Init());
    RecordWriter out(std::move(work_files->new_data), DataRecord::kSize, kBufferRecords);
    std::unique_ptr<RecordReader> kept;
    if (kept_) {
      kept = std::make_unique<RecordReader>(std::move(kept_), DataRecord::kSize,
                                            kBufferRecords);
      ORVA_RETURN_IF_ERROR(kept->Init());
    }
    uint32_t now_crc = 0;
    uint32_t new_crc = 0;
    uint8_t rec[DataRecord::kSize];
    uint8_t assembled[DataRecord::kSize];
    for (const RecordStep& step : plan_.records()) {
      if (step.restored()) {
        ORVA_RETURN_IF_ERROR(kept->Read(rec));
        // A restored record is not in the present data file, so it counts towards the new checksum
        // only.
        new_crc = Crc32(new_crc, rec, DataRecord::kSize);
        ORVA_RETURN_IF_ERROR(out.Append(rec));
        continue;
      }
      ORVA_RETURN_IF_ERROR(data.Read(rec));
      // The old checksum is taken over the bytes as read, before any original is put in their
      // place.
      now_crc = Crc32(now_crc, rec, DataRecord::kSize);
      // The bytes the purge cleared come back, unless the host has written
      // the record since; a record appended since has none to come back.
      const std::string* original = step.new_number <= undo_.record.records.size()
                                        ? &undo_.record.records[step.new_number - 1].original
                                        : nullptr;
      const auto* bytes = original != nullptr && !original->empty()
                              ? reinterpret_cast<const uint8_t*>(original->data())
                              : nullptr;
      if (bytes != nullptr) AssembleRecord(bytes, assembled);
      // The original is put through AssembleRecord again and compared with the whole present
      // record. One differing byte means the host has written it since, and then the present bytes
      // are kept, cleared parts included.
      const bool unchanged =
          bytes != nullptr && std::memcmp(assembled, rec, DataRecord::kSize) == 0;
      const uint8_t* written = unchanged ? bytes : rec;
      new_crc = Crc32(new_crc, written, DataRecord::kSize);
      ORVA_RETURN_IF_ERROR(out.Append(written));
    }
    // Synced and closed before the facts are filled in, so that a late write error fails the pass.
    ORVA_RETURN_IF_ERROR(out.Sync());
    ORVA_RETURN_IF_ERROR(out.Close());
    *data_file = data.Release();
    facts->old_size = static_cast<uint32_t>(uint64_t{undo_.now} * DataRecord::kSize);
    facts->old_crc = now_crc;
    facts->new_size = static_cast<uint32_t>(uint64_t{undo_.restored} * DataRecord::kSize);
    facts->new_crc = new_crc;
    return Status::OK();
  }

 private:
  const UndoPlan& undo_;
  const Plan& plan_;
  std::unique_ptr<File> kept_;
};

// Returns OK with *end set when there is nothing more to do, and a failed Status for a refusal or
// an error.
Status Undo(Env* env, const Catalogue& cat, int16_t db, RunMode mode, RunReport* report,
            NoPurge no_purge, RunEnd* end) {
  const DatabaseFiles files(cat, db);
  Run run(env, files, mode, report);
  ORVA_RETURN_IF_ERROR(run.Begin(RunKind::Of::kUndo, end));
  // Begin may already have settled how the run ends; *end then says so and must be left as it is.
  if (end->of == RunEnd::Of::kPending) return Status::OK();

  // Everything is looked at before anything is created.
  UndoPlan undo;
  std::string none;
  ORVA_RETURN_IF_ERROR(FindLatest(files, run.folders(), &undo, &none));
  if (undo.folder == 0) {
    if (no_purge == NoPurge::kRefuse) return CannotUndo(files, none);
    end->of = RunEnd::Of::kNothingToDo;
    end->why = none;
    return Status::OK();
  }
  ORVA_RETURN_IF_ERROR(ReadRecord(env, files, db, &undo));
  bool there = false;
  ORVA_RETURN_IF_ERROR(run.OpenData(&there));
  if (!there) return CannotUndo(files, "there is no data file");
  // This has to follow OpenData, whose file size it uses, and come before the check below, which
  // needs at least as many records as the purge left.
  ORVA_RETURN_IF_ERROR(CheckCounts(files, run, &undo));
  std::unique_ptr<File> kept;
  ORVA_RETURN_IF_ERROR(OpenKept(env, files, undo, &kept));
  UndoCheck check;
  // The check reads both files but leaves them at their starts, where UndoPass begins to read them
  // again.
  ORVA_RETURN_IF_ERROR(CheckDataAgainstRecord(undo.record, undo.now, run.data(), kept.get(),
                                              ByHand(files, undo.folder), &check));
  if (!check.refusal.empty()) return CannotUndo(files, check.refusal);
  // The host's own edits do not stop the undo; they are noted, in a preview too, and UndoPass
  // writes those records as they are now.
  for (uint16_t k : check.edited) {
    report->Noted(files.bbs, "record " + std::to_string(k) +
                                 " was changed since the purge: it keeps those bytes");
  }
  // Planned after CheckCounts, since the moves follow number_of and the two counts.
  ORVA_RETURN_IF_ERROR(PlanUndoMoves(env, files, run.shared(), &undo));
  const Plan plan = ToPlan(undo);
  if (mode == RunMode::kPreview) return run.Tell(plan);

  UndoPass pass(undo, plan, std::move(kept));
  return run.Commit(plan, &pass, end);
}

}  // namespace

Status UndoLatestPurge(Env* env, const Catalogue& cat, int16_t db, RunMode mode,
                       RunReport* report, NoPurge none) {
  RunEnd end;
  Status s = Undo(env, cat, db, mode, report, none, &end);
  // A failed Status is passed on together with end instead of returning early, so each way out of
  // Undo finishes through EndRun.
  return EndRun(report, s, end);
}

}  // namespace orva::purge
