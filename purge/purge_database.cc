#include "purge/purge_database.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/record_file.h"
#include "purge/crc32.h"
#include "purge/data_record.h"
#include "purge/planner.h"
#include "purge/report.h"
#include "purge/run.h"
#include "purge/run_record_builder.h"

namespace orva::purge {

namespace {

constexpr size_t kBufferRecords = 256;
constexpr size_t kMarkReadRecords = 1024;

// Reads each record's deletion mark and the CRC of the whole file, then
// goes back to the start of the file.
Status ReadMarks(File* data, uint64_t size, std::vector<bool>* deleted,
                 uint32_t* crc) {
  *crc = 0;
  const size_t records = static_cast<size_t>(size / DataRecord::kSize);
  deleted->assign(records, false);
  return ReadRecordChunks(data, DataRecord::kSize, records, kMarkReadRecords,
                          [&](uint64_t first, const uint8_t* recs, size_t n) {
                            for (size_t i = 0; i < n; ++i) {
                              (*deleted)[first + i] = IsDeleted(&recs[i * DataRecord::kSize]);
                            }
                            *crc = Crc32(*crc, recs, n * DataRecord::kSize);
                            return Status::OK();
                          });
}

// The new records, checksummed a batch at a time as they go to the work
// file.
class NewDataWriter {
 public:
  explicit NewDataWriter(std::unique_ptr<File> file)
      : out_(std::move(file), DataRecord::kSize, kBufferRecords),
        batch_(kBufferRecords * DataRecord::kSize) {}

  // The next new record.
  Status Add(const uint8_t* new_rec) {
    std::memcpy(&batch_[batched_++ * DataRecord::kSize], new_rec, DataRecord::kSize);
    return batched_ == kBufferRecords ? WriteBatch() : Status::OK();
  }
  // The last batch out, on disk; the size and CRC of the new data.
  Status Finish(DataFacts* facts) {
    ORVA_RETURN_IF_ERROR(WriteBatch());
    facts->new_size = static_cast<uint32_t>(out_.records_written() * DataRecord::kSize);
    facts->new_crc = crc_;
    ORVA_RETURN_IF_ERROR(out_.Sync());
    return out_.Close();
  }

 private:
  Status WriteBatch() {
    crc_ = Crc32(crc_, batch_.data(), batched_ * DataRecord::kSize);
    for (size_t b = 0; b < batched_; ++b) {
      ORVA_RETURN_IF_ERROR(out_.Append(&batch_[b * DataRecord::kSize]));
    }
    batched_ = 0;
    return Status::OK();
  }

  RecordWriter out_;
  std::vector<uint8_t> batch_;
  size_t batched_ = 0;
  uint32_t crc_ = 0;
};

// A purge's transform of the data: each kept record assembled into the new
// data, each dropped one kept byte for byte, and the run's record told each
// record's fate, as the data file is read once more. The marks must be as
// they were read first, which the plan was made from. A plan that does not
// write the data file (it drops nothing) has no new data: its record tells
// each record as it is.
class PurgePass final : public DataPass {
 public:
  PurgePass(Env* env, const DatabaseFiles& files, int db, const Run& run, const Plan& plan,
            const std::vector<bool>& deleted, uint32_t old_crc)
      : env_(env),
        files_(files, plan.kind()),
        db_(db),
        run_(run),
        plan_(plan),
        deleted_(deleted),
        old_crc_(old_crc) {}

  Status Write(std::unique_ptr<File>* data_file, WorkFiles* work_files,
               DataFacts* facts) override {
    RecordReader data(std::move(*data_file), DataRecord::kSize, kBufferRecords);
    ORVA_RETURN_IF_ERROR(data.Init());
    std::unique_ptr<NewDataWriter> work;
    if (work_files->new_data) {
      work = std::make_unique<NewDataWriter>(std::move(work_files->new_data));
    }
    std::unique_ptr<RecordWriter> dropped;
    if (work_files->dropped) {
      dropped = std::make_unique<RecordWriter>(std::move(work_files->dropped),
                                               DataRecord::kSize, kBufferRecords);
    }
    // The record is kept where the plan moves it into the run's folder.
    std::unique_ptr<RunRecordBuilder> record;
    for (const Move& m : plan_.moves()) {
      if (m.kind != Move::Kind::kRecord) continue;
      record = std::make_unique<RunRecordBuilder>(env_, files_, db_, run_.who(), plan_);
      ORVA_RETURN_IF_ERROR(record->Start(run_.use().facts));
    }
    uint8_t old_rec[DataRecord::kSize];
    uint8_t new_rec[DataRecord::kSize];
    for (const RecordStep& step : plan_.records()) {
      ORVA_RETURN_IF_ERROR(data.Read(old_rec));
      if (IsDeleted(old_rec) != deleted_[step.old_number - 1]) {
        return Status::Runtime(rte::kDeviceFault, "data file changed", files_.bbs)
            .WithReason("a deletion mark changed during the run");
      }
      const uint8_t* kept = nullptr;
      if (!step.dropped()) {
        if (work) AssembleRecord(old_rec, new_rec);
        kept = work ? new_rec : old_rec;
      }
      if (record) ORVA_RETURN_IF_ERROR(record->AddRecord(old_rec, kept, step));
      // A dropped record is kept as it was, byte for byte.
      if (step.dropped()) ORVA_RETURN_IF_ERROR(dropped->Append(old_rec));
      if (kept && work) ORVA_RETURN_IF_ERROR(work->Add(kept));
    }
    facts->old_crc = old_crc_;
    facts->old_size = static_cast<uint32_t>(data.size());
    // The data file stays open, and held, until the commit.
    *data_file = data.Release();
    if (work) {
      ORVA_RETURN_IF_ERROR(work->Finish(facts));
    } else {
      facts->new_size = facts->old_size;
      facts->new_crc = facts->old_crc;
    }
    if (record) ORVA_RETURN_IF_ERROR(record->Finish());
    if (dropped) {
      ORVA_RETURN_IF_ERROR(dropped->Sync());
      ORVA_RETURN_IF_ERROR(dropped->Close());
    }
    return Status::OK();
  }

 private:
  Env* env_;
  const RunFiles files_;
  int db_;
  const Run& run_;
  const Plan& plan_;
  const std::vector<bool>& deleted_;
  uint32_t old_crc_;
};

Status Purge(Env* env, const Catalogue& cat, int16_t db, RunMode mode, RunReport* report,
             RunEnd* end) {
  const DatabaseFiles files(cat, db);
  Run run(env, files, mode, report);
  ORVA_RETURN_IF_ERROR(run.Begin(RunKind::Of::kPurge, end));
  if (end->of == RunEnd::Of::kPending) return Status::OK();
  bool there = false;
  ORVA_RETURN_IF_ERROR(run.OpenData(&there));
  if (!there) {
    end->of = RunEnd::Of::kNothingToDo;
    return Status::OK();
  }
  ORVA_RETURN_IF_ERROR(run.CheckNames());
  if (run.size() % DataRecord::kSize != 0) {
    return ReportCutShortFile(report, run.TakeData());
  }

  // The plan is checked whole before anything is created.
  std::vector<bool> deleted;
  uint32_t old_crc = 0;
  ORVA_RETURN_IF_ERROR(ReadMarks(run.data(), run.size(), &deleted, &old_crc));
  DirectoryScan scan;
  ORVA_RETURN_IF_ERROR(DirectoryScan::Read(env, files.dir, files.lead, files.folder_name, &scan,
                                           static_cast<uint16_t>(deleted.size())));
  Planner planner(env, files, scan, deleted, run.folders());
  ORVA_RETURN_IF_ERROR(planner.Check());
  // What no journal explains is kept, in the run's first folder.
  std::vector<LeftoverMove> kept;
  ORVA_RETURN_IF_ERROR(run.KeepLeftovers(&kept));
  Plan plan;
  ORVA_RETURN_IF_ERROR(planner.Fill(std::move(kept), &plan));
  if (run.folders()->runs_state() == RunsFileState::kDamaged) {
    report->Noted(files.RunsPath(),
                  "damaged (" + run.folders()->runs_fault() +
                      "): the run keeps it in its folder as " +
                      DatabaseFiles::kRunsBeforeName +
                      " and puts a new one in, and the purges before it can no longer be "
                      "taken back");
  }
  // A plan that drops nothing and keeps nothing aside changes nothing.
  if (mode == RunMode::kPreview || plan.moves().empty()) return run.Tell(plan);

  PurgePass pass(env, files, db, run, plan, deleted, old_crc);
  return run.Commit(plan, &pass, end);
}

}  // namespace

Status PurgeDatabase(Env* env, const Catalogue& cat, int16_t db, RunMode mode,
                     RunReport* report) {
  RunEnd end;
  Status s = Purge(env, cat, db, mode, report, &end);
  return EndRun(report, s, end);
}

}  // namespace orva::purge
