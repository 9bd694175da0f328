#include "purge/purge_database.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "common/record_file.h"
#include "common/text.h"
#include "purge/attachments.h"
#include "purge/crc32.h"
#include "purge/data_record.h"
#include "purge/database_files.h"
#include "purge/journal.h"
#include "purge/leftovers.h"
#include "purge/messages.h"
#include "purge/moves.h"
#include "purge/planner.h"
#include "purge/recovery.h"
#include "purge/own_copy.h"
#include "purge/refusal.h"
#include "purge/run_record_builder.h"

namespace orva::purge {

namespace {

constexpr size_t kBufferRecords = 256;
constexpr size_t kMarkReadRecords = 1024;

// The report's lines are appended to the text that goes out, a run's worth
// of them without a string of their own.
void AppendDataLine(uint16_t old_number, bool deleted, std::string* text) {
  *text += msg::kDataLine;
  *text += RightAlign(old_number, 4);
  if (deleted) *text += msg::kIsDeleted;
  text->push_back('\n');
}

void AppendMoveLine(const DatabaseFiles& files, const Move& m, std::string* text) {
  *text += ReportName(m.old_number, m.attachment);
  *text += msg::kRenameArrow;
  if (m.kind == Move::Kind::kSetAside) {
    *text += files.SetAsideName(m.target,
                                AttachmentName(m.old_number, m.attachment, m.spelling));
  } else {
    *text += ReportName(m.target, m.attachment);
  }
  text->push_back('\n');
}

// One run per database at a time. A directory that does not exist holds
// nothing to purge and needs no lock.
Status LockDatabase(Env* env, const DatabaseFiles& files,
                    std::unique_ptr<FileLock>* lock) {
  Status s = env->Lock(files.LockPath(), lock);
  if (s.IsBusy()) {
    return Refuse(files.bbs, msg::kInUse, "another purge is working in its directory");
  }
  if (!s.ok() && !s.IsUnopenable()) return s;
  return Status::OK();
}

// A run of this database that did not end is finished or undone first. A
// preview says what would be done, and can go no further: what the purge
// would do depends on it. *pending is then true.
Status RecoverEarlierRun(Env* env, const DatabaseFiles& files, RunMode mode,
                         bool* pending) {
  *pending = false;
  Recovered recovered;
  std::string why;
  ORVA_RETURN_IF_ERROR(RecoverDatabase(env, files, mode, &recovered, &why));
  if (recovered == Recovered::kImpossible) {
    return Status::Refused(RecoveryLine(files, recovered)).About(files.jnl, why);
  }
  // The start-up's preview has told what the next start would do.
  if (mode == RunMode::kPreview && recovered != Recovered::kNothing) {
    *pending = true;
    env->console()->Note("dry run: " + files.bbs +
                         " is shown once its interrupted run is finished or undone");
    return Status::OK();
  }
  return env->console()->Write(RecoveryLine(files, recovered, mode));
}

// Opens the data file for exclusive use (see Env::OpenExclusive). *opened
// is its outcome when the file cannot be opened so (absent, read-only, not a
// file), which the caller tells after the leftovers are dealt with; a
// refusal or an I/O failure is returned.
Status OpenDataFile(Env* env, const DatabaseFiles& files, std::unique_ptr<File>* data,
                    ExclusiveUse* use, uint64_t* size, Status* opened) {
  *opened = env->OpenExclusive(files.bbs, data, use);
  if (opened->IsBusy()) return Refuse(files.bbs, msg::kInUse, "open in another program");
  if (!opened->ok()) return opened->IsUnopenable() ? Status::OK() : *opened;
  if (!DataFileMayBeWritten(use->facts)) {
    data->reset();
    return Refuse(files.bbs, msg::kCannotOpen,
                  "it has other hard links and is not the directory owner's");
  }
  if (!use->leased) {
    env->console()->Note(env->LinuxSide(
        files.bbs, "no lease (" + use->no_lease_reason +
                       "); it is checked for changes before the commit instead"));
  }
  ORVA_RETURN_IF_ERROR((*data)->Size(size));
  if (*size / DataRecord::kSize > kMaxDataRecords) {
    ORVA_RETURN_IF_ERROR((*data)->Close());
    return Refuse(files.bbs, msg::kTooManyRecords,
                  "more records than four-digit attachment names can number");
  }
  return Status::OK();
}

// Opens the data file; *data stays empty when there is no data file, which
// is nothing to purge. Without a journal, ".$$$" beside a missing data
// file is the old data of an older program's interrupted exchange (and
// ".BAK" its new data): the run is refused. Beside a data file, such files
// are set aside before the run (leftovers.h).
Status CheckLeftoversAndOpen(Env* env, const DatabaseFiles& files,
                             std::unique_ptr<File>* data, ExclusiveUse* use,
                             uint64_t* size) {
  FileState tmp, bbs;
  ORVA_RETURN_IF_ERROR(env->Probe(files.tmp, &tmp));
  ORVA_RETURN_IF_ERROR(env->Probe(files.bbs, &bbs));
  if (tmp == FileState::kNotRegular) {
    return Refuse(files.tmp, msg::kCannotDelete, "not a regular file");
  }
  if (tmp != FileState::kAbsent && bbs == FileState::kAbsent) {
    return Refuse(files.tmp, msg::kInterruptedExchange,
                  "the old data of an interrupted exchange, with no data file beside it");
  }
  Status opened;
  ORVA_RETURN_IF_ERROR(OpenDataFile(env, files, data, use, size, &opened));
  if (opened.ok() || opened.IsNotFound()) return Status::OK();
  return Refuse(files.bbs, msg::kCannotOpen, opened);
}

// The names of the journal and the work file must be free for them, or
// hold a file that is set aside before the run. Looked at before anything
// changes, so that a work file that cannot be made is reported before a
// data file cut short.
Status CheckWorkNames(Env* env, const DatabaseFiles& files) {
  for (const std::string* name :
       {&files.jnl, &files.new_data, &files.dropped, &files.record, &files.own_old}) {
    FileState state;
    ORVA_RETURN_IF_ERROR(env->Probe(*name, &state));
    FileFacts facts;
    const bool entry = state != FileState::kAbsent && env->Identify(*name, &facts).ok();
    // A work file's leftover, a link too, is set aside; the journal's name
    // is free, since no journal was found.
    if (name != &files.jnl && entry &&
        (facts.type == EntryType::kRegular || facts.type == EntryType::kLink)) {
      continue;
    }
    if (entry && facts.type != EntryType::kRegular) state = FileState::kNotRegular;
    if (state == FileState::kNotRegular || state == FileState::kReadOnly) {
      return Refuse(*name, msg::kCannotCreate,
                    state == FileState::kReadOnly ? "a read-only file holds its name"
                                                  : "something that is not a file holds its name");
    }
  }
  return Status::OK();
}

// The files a run writes before its commit: the new data, and the records
// it drops.
struct WorkFiles {
  std::unique_ptr<File> new_data;  // ORVAnn.BAK
  std::unique_ptr<File> dropped;   // ORVAnn.DRP
};

// The journal and the work files, created empty (the dropped records' only
// when the run drops any). The journal comes first and is on disk before
// the work files exist, so that no work file is ever found without a
// journal that says what it is.
Status CreateWorkFiles(Env* env, const DatabaseFiles& files, bool drops_records,
                       std::unique_ptr<JournalWriter>* journal, WorkFiles* work) {
  Status s = JournalWriter::Create(env, files.jnl, journal);
  if (!s.ok()) {
    if (s.IsUnopenable()) return Refuse(files.jnl, msg::kCannotCreate, s);
    env->Delete(files.jnl).IgnoreError();
    return s;
  }
  s = env->SyncDir(files.dir);
  const std::string* failed = &files.new_data;
  if (s.ok()) s = env->Create(files.new_data, &work->new_data);
  if (s.ok() && drops_records) {
    failed = &files.dropped;
    s = env->Create(files.dropped, &work->dropped);
  }
  if (!s.ok()) {
    work->new_data.reset();
    (*journal)->Abandon();
    journal->reset();
    if (failed == &files.dropped) ORVA_RETURN_IF_ERROR(env->Delete(files.new_data));
    ORVA_RETURN_IF_ERROR(env->Delete(files.jnl));
    if (s.IsUnopenable()) return Refuse(*failed, msg::kCannotCreate, s);
    return s;
  }
  // Both hold the database's records: no one may read them who may not read
  // the data file.
  ORVA_RETURN_IF_ERROR(env->CopyOwnerAndMode(files.bbs, files.new_data));
  if (!drops_records) return Status::OK();
  return env->CopyOwnerAndMode(files.bbs, files.dropped);
}

// Removes what a run made before its journal was committed. What cannot be
// removed is a torn journal and its work files, which the next start drops.
void DropWorkFiles(Env* env, const DatabaseFiles& files,
                   std::unique_ptr<JournalWriter> journal) {
  if (journal) journal->Abandon();
  for (const std::string* work : files.work_files()) env->Delete(*work).IgnoreError();
  env->Delete(files.jnl).IgnoreError();
}

// A data file that ends in a piece shorter than a record: every whole
// record is reported, and the read of the piece ends the run. Nothing is
// created, moved or exchanged, so the old state stays as it was.
Status ReportCutShortFile(Env* env, std::unique_ptr<File> data_file) {
  RecordReader data(std::move(data_file), DataRecord::kSize, kBufferRecords);
  ORVA_RETURN_IF_ERROR(data.Init());
  uint8_t rec[DataRecord::kSize];
  for (uint16_t old_number = 1;; ++old_number) {
    ORVA_RETURN_IF_ERROR(data.Read(rec));
    std::string line;
    AppendDataLine(old_number, IsDeleted(rec), &line);
    ORVA_RETURN_IF_ERROR(env->console()->Write(line));
  }
}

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
    ORVA_RETURN_IF_ERROR(record->WriteWorkFile());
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
    record->AddRecord(deleted[i]);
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

// The moves of a run by index, from its journal or, in a preview, from the
// plan.
using MoveSource = std::function<Status(uint32_t index, Move* move)>;

// The report of a complete run, in record order: each record's line, then
// the lines of its attachments' moves.
Status WriteReport(Env* env, const DatabaseFiles& files, const MoveSource& moves,
                   uint32_t move_count, const std::vector<bool>& deleted) {
  Console* con = env->console();
  // The lines go out a few kilobytes at a time.
  constexpr size_t kChunk = 16 * 1024;
  std::string text;
  text.reserve(kChunk + 256);
  uint32_t next = 0;
  for (size_t i = 0; i < deleted.size(); ++i) {
    const auto number = static_cast<uint16_t>(i + 1);
    AppendDataLine(number, deleted[i], &text);
    for (; next < move_count; ++next) {
      Move m;
      ORVA_RETURN_IF_ERROR(moves(next, &m));
      // The dropped records' move comes last and is not reported.
      if (m.old_number != number || m.of_work_file()) break;
      AppendMoveLine(files, m, &text);
    }
    if (text.size() >= kChunk) {
      ORVA_RETURN_IF_ERROR(con->Write(text));
      text.clear();
    }
  }
  return con->Write(text);
}

// Right before the commit point: the data file is still this run's alone
// and still what it read. With a lease, the lease still holds and no other
// process has begun to open the file since; without one, the
// name still leads to the same file, of the same size and time, with the
// same content.
Status StillOurs(Env* env, const DatabaseFiles& files, File* data,
                 const ExclusiveUse& use, uint32_t old_crc) {
  const Status in_use =
      Refuse(files.bbs, msg::kInUse,
             use.leased ? "another program began to open it, which breaks its lease"
                        : "another program changed it during the run");
  if (use.leased) return data->StillExclusive() ? Status::OK() : in_use;
  FileFacts by_name, now;
  Status s = env->Identify(files.bbs, &by_name);
  if (s.IsNotFound()) return in_use;
  ORVA_RETURN_IF_ERROR(s);
  ORVA_RETURN_IF_ERROR(data->Identify(&now));
  const FileFacts& then = use.facts;
  if (by_name.device != then.device || by_name.inode != then.inode ||
      now.size != then.size || now.modified_ns != then.modified_ns) {
    return in_use;
  }
  uint32_t crc = 0;
  bool whole = false;
  ORVA_RETURN_IF_ERROR(data->Seek(0));
  ORVA_RETURN_IF_ERROR(CrcOf(data, now.size, &crc, &whole));
  return whole && crc == old_crc ? Status::OK() : in_use;
}

// The second pass carries the plan out from the journal; a failure before
// the commit point takes everything back at once.
Status CarryOut(Env* env, const DatabaseFiles& files,
                const std::vector<bool>& deleted, std::unique_ptr<File> data,
                const ExclusiveUse& use, uint32_t old_crc, OwnCopy* own) {
  std::unique_ptr<JournalReader> journal;
  JournalCondition condition;
  Status s = JournalReader::Open(env, files.jnl, &journal, &condition);
  if (s.ok() && condition != JournalCondition::kCommitted) {
    s = Status::Runtime(rte::kDeviceFault, "journal unreadable", files.jnl);
  }
  MoveRunner runner(env, files, journal.get());
  if (s.ok()) s = runner.Init();
  if (!s.ok()) {
    // Nothing has moved yet.
    journal.reset();
    DropWorkFiles(env, files, nullptr);
    UndoOwnCopy(env, files, own).IgnoreError();
    return s;
  }
  DataCommit commit;
  File* data_file = data.get();
  commit.data = std::move(data);
  commit.may_commit = [&] {
    ORVA_RETURN_IF_ERROR(StillOurs(env, files, data_file, use, old_crc));
    if (!OriginalStillOurs(own)) {
      return Refuse(files.bbs, msg::kInUse,
                    "another program began to open the file its other names keep");
    }
    return Status::OK();
  };
  if (own->made) {
    commit.drop_after = files.own_old;
    commit.held_until_dropped = std::move(own->original);
    own->made = false;
  }
  commit.leased = use.leased;
  bool past_commit = false;
  const MoveSource entries = [&](uint32_t i, Move* m) { return journal->Entry(i, m); };
  s = runner.Forward(
      Start::kPlanned, &commit,
      [&] { return WriteReport(env, files, entries, journal->size(), deleted); },
      &past_commit);
  // Should taking back fail too, the journal is left for the next start.
  // A refusal ends the run normally, with its closing line: no journal may
  // come back after that.
  if (!s.ok() && !past_commit) {
    commit.data.reset();
    Status back = runner.Back(s.IsRefused() ? JournalRemoval::kFlushed
                                            : JournalRemoval::kUnflushed);
    // The data file's original gets its name back.
    if (back.ok() && !commit.drop_after.empty()) {
      own->made = true;
      own->original = std::move(commit.held_until_dropped);
      back = UndoOwnCopy(env, files, own);
    }
    if (s.IsRefused() && !back.ok()) return back;
  }
  // The run is done, but what another program did meanwhile is not known:
  // it does not end as a success.
  if (s.ok() && !commit.unsure.empty()) {
    return Status::Refused("").About(files.bbs, commit.unsure);
  }
  return s;
}

// A preview's report: the plan's moves, made nowhere.
Status WritePreview(Env* env, const DatabaseFiles& files,
                    const std::vector<bool>& deleted, Planner* planner) {
  std::vector<Move> moves;
  for (size_t i = 0; i < deleted.size(); ++i) {
    ORVA_RETURN_IF_ERROR(
        planner->MovesOf(static_cast<uint16_t>(i + 1), [&](const Move& m) {
          moves.push_back(m);
          return Status::OK();
        }));
  }
  const MoveSource planned = [&](uint32_t i, Move* m) {
    *m = moves[i];
    return Status::OK();
  };
  return WriteReport(env, files, planned, static_cast<uint32_t>(moves.size()),
                     deleted);
}

}  // namespace

Status PurgeDatabase(Env* env, const Catalogue& cat, int16_t db, RunMode mode) {
  const DatabaseFiles files(cat, db);
  // Everything below is done in the directory as its owner would do it.
  WorkingIdentity who;
  Status entered = env->WorkIn(files.dir, &who);
  if (entered.IsReadOnly() || entered.IsNotRegular()) {
    return Refuse(files.bbs, msg::kCannotOpen, entered);
  }
  if (mode == RunMode::kChange && entered.ok()) {
    ORVA_RETURN_IF_ERROR(AdoptEarlierFiles(env, files));
  }
  std::unique_ptr<FileLock> lock;
  ORVA_RETURN_IF_ERROR(LockDatabase(env, files, &lock));
  bool pending = false;
  ORVA_RETURN_IF_ERROR(RecoverEarlierRun(env, files, mode, &pending));
  if (pending) return Status::OK();

  std::unique_ptr<File> data_file;
  ExclusiveUse use;
  uint64_t size = 0;
  ORVA_RETURN_IF_ERROR(CheckLeftoversAndOpen(env, files, &data_file, &use, &size));
  if (!data_file) return Status::OK();  // nothing to purge
  ORVA_RETURN_IF_ERROR(CheckWorkNames(env, files));
  if (size % DataRecord::kSize != 0) {
    return ReportCutShortFile(env, std::move(data_file));
  }

  // The plan is checked whole before anything is created.
  std::vector<bool> deleted;
  uint32_t old_crc = 0;
  ORVA_RETURN_IF_ERROR(ReadMarks(data_file.get(), size, &deleted, &old_crc));
  DirectoryScan scan;
  ORVA_RETURN_IF_ERROR(DirectoryScan::Read(env, files.dir, files.folder_name, &scan));
  Planner planner(env, files, scan, deleted);
  ORVA_RETURN_IF_ERROR(planner.Check());
  // What no journal explains is kept, in the run's first folder.
  std::vector<std::string> leftovers;
  ORVA_RETURN_IF_ERROR(FindLeftovers(
      env, files, {&files.tmp, &files.new_data, &files.dropped, &files.record, &files.own_old},
      &leftovers));
  uint16_t first_folder = 0;
  if (!leftovers.empty()) ORVA_RETURN_IF_ERROR(planner.FirstFolder(&first_folder));
  std::vector<LeftoverMove> kept;
  Status set_aside = SetAsideLeftovers(env, files, leftovers, first_folder, mode,
                                       "no journal of a run names it", &kept);
  if (set_aside.IsUnopenable()) {
    return Refuse(files.folder.entry(), msg::kCannotCreate, set_aside);
  }
  ORVA_RETURN_IF_ERROR(set_aside);
  if (mode == RunMode::kPreview) {
    if (use.facts.links > 1) {
      env->console()->Note(env->LinuxSide(
          files.bbs, "dry run: other names (hard links) share it, so it would be given "
                     "a file of its own, and they would keep the old records"));
    }
    return WritePreview(env, files, deleted, &planner);
  }

  // A data file that other names share (a snapshot) gets a file of its
  // own, which the run then writes.
  OwnCopy own;
  if (use.facts.links > 1) {
    ORVA_RETURN_IF_ERROR(MakeOwnCopy(env, files, &data_file, &use, &own));
  }
  std::unique_ptr<JournalWriter> journal;
  WorkFiles work;
  const bool drops_records =
      std::find(deleted.begin(), deleted.end(), true) != deleted.end();
  Status s = CreateWorkFiles(env, files, drops_records, &journal, &work);
  if (!s.ok()) {
    work = WorkFiles();
    if (journal) DropWorkFiles(env, files, std::move(journal));
    UndoOwnCopy(env, files, &own).IgnoreError();
    return s;
  }
  RunRecordBuilder record(env, files, db, who);
  record.AddLeftovers(kept);
  s = WritePlan(files, &data_file, std::move(work), deleted, old_crc, &planner, &record,
                own.made, journal.get());
  if (!s.ok()) {
    DropWorkFiles(env, files, std::move(journal));
    UndoOwnCopy(env, files, &own).IgnoreError();
    return s;
  }
  journal.reset();
  return CarryOut(env, files, deleted, std::move(data_file), use, old_crc, &own);
}

}  // namespace orva::purge
