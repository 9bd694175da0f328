#include "purge/purge_database.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "common/record_file.h"
#include "purge/crc32.h"
#include "purge/data_record.h"
#include "purge/journal.h"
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
  std::vector<uint8_t> buf(kMarkReadRecords * DataRecord::kSize);
  for (size_t done = 0; done < records;) {
    const size_t n = std::min(kMarkReadRecords, records - done);
    size_t got = 0;
    ORVA_RETURN_IF_ERROR(data->Read(buf.data(), n * DataRecord::kSize, &got));
    if (got != n * DataRecord::kSize) {
      return Status::Runtime(rte::kReadCutShort, "read cut short", data->path())
          .WithReason("it became shorter during the run");
    }
    for (size_t i = 0; i < n; ++i) {
      (*deleted)[done + i] = IsDeleted(&buf[i * DataRecord::kSize]);
    }
    *crc = Crc32(*crc, buf.data(), got);
    done += n;
  }
  return data->Seek(0);
}

// The new records, checksummed a batch at a time as they go to the work
// file.
class NewDataWriter {
 public:
  explicit NewDataWriter(std::unique_ptr<File> file)
      : out_(std::move(file), DataRecord::kSize, kBufferRecords),
        batch_(kBufferRecords * DataRecord::kSize) {}

  // Assembles the new record from an old live one.
  Status Add(const uint8_t* old_rec) {
    AssembleRecord(old_rec, &batch_[batched_++ * DataRecord::kSize]);
    return batched_ == kBufferRecords ? WriteBatch() : Status::OK();
  }
  // The last batch out; the size and CRC of the new data.
  Status Finish(DataFacts* facts) {
    ORVA_RETURN_IF_ERROR(WriteBatch());
    facts->new_size = static_cast<uint32_t>(out_.records_written() * DataRecord::kSize);
    facts->new_crc = crc_;
    return Status::OK();
  }
  RecordWriter* out() { return &out_; }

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

// The work files forced to disk and closed, the journal committed: the new
// data and the dropped records are on disk before anything refers to them.
Status CommitPlan(RecordWriter* work, RecordWriter* dropped, const DataFacts& facts,
                  Planner* planner, RunRecordBuilder* record, bool own_copy,
                  JournalWriter* journal) {
  // The run's record goes into its first folder, as the dropped records do.
  if (record->changes_anything()) {
    ORVA_RETURN_IF_ERROR(record->Finish());
    uint16_t folder = 0;
    ORVA_RETURN_IF_ERROR(planner->FirstFolder(&folder));
    ORVA_RETURN_IF_ERROR(journal->Append(Move::Record(folder)));
  }
  if (dropped) {
    Move m;
    ORVA_RETURN_IF_ERROR(planner->DroppedMove(&m));
    ORVA_RETURN_IF_ERROR(journal->Append(m));
  }
  for (RecordWriter* w : {work, dropped}) {
    if (w == nullptr) continue;
    ORVA_RETURN_IF_ERROR(w->Sync());
    ORVA_RETURN_IF_ERROR(w->Close());
  }
  return journal->Commit(facts, (planner->made_folder() ? kMadeSetAsideFolder : 0) |
                                    (own_copy ? kOwnCopy : 0));
}

// The first pass: the new data, the dropped records and the whole plan,
// written and forced to disk, with no name changed. `old_crc` is the data
// file's, as its marks were read.
Status WritePlan(const DatabaseFiles& files, std::unique_ptr<File>* data_file,
                 WorkFiles work_files, const std::vector<bool>& deleted,
                 uint32_t old_crc, Planner* planner, RunRecordBuilder* record,
                 bool own_copy, JournalWriter* journal) {
  RecordReader data(std::move(*data_file), DataRecord::kSize, kBufferRecords);
  ORVA_RETURN_IF_ERROR(data.Init());
  NewDataWriter work(std::move(work_files.new_data));
  std::unique_ptr<RecordWriter> dropped;
  if (work_files.dropped) {
    dropped = std::make_unique<RecordWriter>(std::move(work_files.dropped),
                                             DataRecord::kSize, kBufferRecords);
  }
  const auto append = [&](const Move& m) {
    record->AddMove(m);
    return journal->Append(m);
  };
  uint8_t old_rec[DataRecord::kSize];
  for (size_t i = 0; i < deleted.size(); ++i) {
    ORVA_RETURN_IF_ERROR(data.Read(old_rec));
    // The plan was checked against the marks as they were read first.
    if (IsDeleted(old_rec) != deleted[i]) {
      return Status::Runtime(rte::kDeviceFault, "data file changed", files.bbs)
          .WithReason("a deletion mark changed during the run");
    }
    ORVA_RETURN_IF_ERROR(record->AddRecord(old_rec, deleted[i]));
    ORVA_RETURN_IF_ERROR(planner->MovesOf(static_cast<uint16_t>(i + 1), append));
    // A dropped record is kept as it was, byte for byte.
    ORVA_RETURN_IF_ERROR(deleted[i] ? dropped->Append(old_rec) : work.Add(old_rec));
  }
  DataFacts facts;
  facts.old_crc = old_crc;
  facts.old_size = static_cast<uint32_t>(data.size());
  ORVA_RETURN_IF_ERROR(work.Finish(&facts));
  // The data file stays open, and held, until the commit.
  *data_file = data.Release();
  return CommitPlan(work.out(), dropped.get(), facts, planner, record, own_copy, journal);
}

}  // namespace

Status PurgeDatabase(Env* env, const Catalogue& cat, int16_t db, RunMode mode) {
  const DatabaseFiles files(cat, db);
  // What the run tells goes to the console, as the DOS program wrote it.
  const std::unique_ptr<RunReport> report = NewConsoleReport(env->console(), files);
  Run run(env, files, mode);
  bool pending = false;
  ORVA_RETURN_IF_ERROR(run.Begin(report.get(), &pending));
  if (pending) return Status::OK();
  bool there = false;
  ORVA_RETURN_IF_ERROR(run.OpenData(&there));
  if (!there) return Status::OK();  // nothing to purge
  ORVA_RETURN_IF_ERROR(run.CheckNames());
  if (run.size() % DataRecord::kSize != 0) {
    return ReportCutShortFile(report.get(), std::move(run.data()));
  }

  // The plan is checked whole before anything is created.
  std::vector<bool> deleted;
  uint32_t old_crc = 0;
  ORVA_RETURN_IF_ERROR(ReadMarks(run.data().get(), run.size(), &deleted, &old_crc));
  DirectoryScan scan;
  ORVA_RETURN_IF_ERROR(DirectoryScan::Read(env, files.dir, files.lead, files.folder_name, &scan));
  Planner planner(env, files, scan, deleted);
  ORVA_RETURN_IF_ERROR(planner.Check());
  // What no journal explains is kept, in the run's first folder.
  std::vector<LeftoverMove> kept;
  ORVA_RETURN_IF_ERROR(run.KeepLeftovers(
      [&](uint16_t* folder) { return planner.FirstFolder(folder); }, &kept));
  if (mode == RunMode::kPreview) return WritePreview(report.get(), files, deleted, &planner);

  std::unique_ptr<JournalWriter> journal;
  WorkFiles work;
  const bool drops_records =
      std::find(deleted.begin(), deleted.end(), true) != deleted.end();
  ORVA_RETURN_IF_ERROR(run.Prepare(drops_records, &journal, &work));
  RunRecordBuilder record(env, files, db, run.who());
  record.AddLeftovers(kept);
  // Wherever the run uses ORVAnn.DEL the planner has looked at it already:
  // the check for the dropped records, KeepLeftovers for the leftovers.
  Status s = record.Start(deleted, run.use().facts, planner.made_folder());
  if (s.ok()) {
    s = WritePlan(files, &run.data(), std::move(work), deleted, old_crc, &planner, &record,
                  run.own_copy(), journal.get());
  }
  if (!s.ok()) {
    run.Abandon(std::move(journal));
    return s;
  }
  journal.reset();
  return run.CarryOut(old_crc, [&](JournalReader* j) {
    const MoveSource entries = [j](uint32_t i, Move* m) { return j->Entry(i, m); };
    return WriteReport(report.get(), files, entries, j->size(), deleted);
  });
}

}  // namespace orva::purge
