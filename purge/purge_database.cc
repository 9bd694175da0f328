#include "purge/purge_database.h"

#include <memory>
#include <vector>

#include "common/record_file.h"
#include "common/text.h"
#include "purge/attachments.h"
#include "purge/crc32.h"
#include "purge/data_record.h"
#include "purge/database_files.h"
#include "purge/journal.h"
#include "purge/messages.h"
#include "purge/moves.h"
#include "purge/recovery.h"

namespace orva::purge {

namespace {

constexpr size_t kBufferRecords = 64;

Status Refuse(const std::string& line) { return Status::Refused(line + "\n"); }

std::string DataLine(uint16_t old_number, bool deleted) {
  std::string line = msg::kDataLine + RightAlign(old_number, 4);
  if (deleted) line += msg::kIsDeleted;
  return line + "\n";
}

std::string MoveLine(const DatabaseFiles& files, const Move& m) {
  std::string line = ReportName(m.old_number, m.attachment) + msg::kRenameArrow;
  if (m.kind == Move::Kind::kSetAside) {
    line += files.folder_name + "\\" + ZeroPad(m.target, 4) + "\\" +
            AttachmentName(m.old_number, m.attachment, m.spelling);
  } else {
    line += ReportName(m.target, m.attachment);
  }
  return line + "\n";
}

// One run per database at a time. A directory that does not exist holds
// nothing to purge and needs no lock.
Status LockDatabase(Env* env, const DatabaseFiles& files,
                    std::unique_ptr<FileLock>* lock) {
  Status s = env->Lock(files.LockPath(), lock);
  if (s.IsBusy()) return Refuse(files.bbs + msg::kInUse);
  if (!s.ok() && !s.IsUnopenable()) return s;
  return Status::OK();
}

// A run of this database that did not end is finished or undone first.
Status RecoverEarlierRun(Env* env, const DatabaseFiles& files) {
  Recovered recovered;
  ORVA_RETURN_IF_ERROR(RecoverDatabase(env, files, &recovered));
  if (recovered == Recovered::kImpossible) {
    return Status::Refused(RecoveryLine(files, recovered));
  }
  return env->console()->Write(RecoveryLine(files, recovered));
}

// Deletes an earlier run's leftover work files and opens the data file;
// *data stays empty when there is no data file, which is nothing to purge.
// Without a journal, ".$$$" beside a missing data file is the old data of
// an older program's interrupted exchange (and ".BAK" its new data):
// neither may go.
Status ClearLeftoversAndOpen(Env* env, const DatabaseFiles& files,
                             std::unique_ptr<File>* data, uint64_t* size) {
  FileState tmp, bak, bbs;
  ORVA_RETURN_IF_ERROR(env->Probe(files.tmp, &tmp));
  ORVA_RETURN_IF_ERROR(env->Probe(files.bak, &bak));
  ORVA_RETURN_IF_ERROR(env->Probe(files.bbs, &bbs));
  if (tmp == FileState::kReadOnly || tmp == FileState::kNotRegular) {
    return Refuse(files.tmp + msg::kCannotDelete);
  }
  if (tmp == FileState::kPresent && bbs == FileState::kAbsent) {
    return Refuse(files.tmp + msg::kInterruptedExchange);
  }

  Status opened = env->OpenReadWrite(files.bbs, data);
  if (opened.ok()) {
    ORVA_RETURN_IF_ERROR((*data)->Size(size));
    if (*size / DataRecord::kSize > kMaxDataRecords) {
      ORVA_RETURN_IF_ERROR((*data)->Close());
      return Refuse(files.bbs + msg::kTooManyRecords);
    }
  } else if (!opened.IsUnopenable()) {
    return opened;
  }

  if (tmp == FileState::kPresent && !env->Delete(files.tmp).ok()) {
    data->reset();
    return Refuse(files.tmp + msg::kCannotDelete);
  }
  if (bak == FileState::kPresent) ORVA_RETURN_IF_ERROR(env->Delete(files.bak));

  if (opened.IsNotFound()) return Status::OK();
  if (!opened.ok()) return Refuse(files.bbs + msg::kCannotOpen);
  return Status::OK();
}

// The journal and the new data file, created empty. The journal comes
// first and is on disk before the work file exists, so that no work file
// is ever found without a journal that says what it is.
Status CreateWorkFiles(Env* env, const DatabaseFiles& files,
                       std::unique_ptr<JournalWriter>* journal,
                       std::unique_ptr<File>* work) {
  Status s = JournalWriter::Create(env, files.jnl, journal);
  if (!s.ok()) {
    if (s.IsUnopenable()) return Refuse(files.jnl + msg::kCannotCreate);
    env->Delete(files.jnl).IgnoreError();
    return s;
  }
  s = env->SyncDir(files.dir);
  if (s.ok()) s = env->Create(files.bak, work);
  if (!s.ok()) {
    (*journal)->Abandon();
    journal->reset();
    ORVA_RETURN_IF_ERROR(env->Delete(files.jnl));
    if (s.IsUnopenable()) return Refuse(files.bak + msg::kCannotCreate);
    return s;
  }
  // The new data file takes the old one's place: it keeps its owner and
  // access, so the host's own programs can still write it.
  return env->CopyOwnerAndMode(files.bbs, files.bak);
}

// Removes what a run made before its journal was committed. What cannot be
// removed is a torn journal and its work file, which the next start drops.
void DropWorkFiles(Env* env, const DatabaseFiles& files,
                   std::unique_ptr<JournalWriter> journal) {
  if (journal) journal->Abandon();
  env->Delete(files.bak).IgnoreError();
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
    ORVA_RETURN_IF_ERROR(
        env->console()->Write(DataLine(old_number, IsDeleted(rec))));
  }
}

// Decides where every attachment goes, record by record, and writes the
// moves to the journal:
//  - the attachments of a deleted record, all of them, are set aside;
//  - a live record that gets a new number takes the entry its old name
//    means to the new name, straight when that name is free from the
//    start and through its interim name when another file still holds it
//    (that file is always one that moves away too), and sets aside every
//    further entry of the old name in another letter case.
// Set-aside files go to a folder of the run in ORVAnn.DEL; a second entry
// of one name in another case goes to the run's next folder, since one
// folder holds each name once.
class Planner {
 public:
  Planner(Env* env, const DatabaseFiles& files, const DirectoryScan& scan,
          JournalWriter* journal)
      : env_(env), files_(files), scan_(scan), journal_(journal) {}

  Status Deleted(uint16_t number) {
    for (AttachmentKind kind : kAttachmentKinds) {
      const std::vector<AttachmentEntry> entries = scan_.Entries(number, kind);
      for (size_t i = 0; i < entries.size(); ++i) {
        ORVA_RETURN_IF_ERROR(SetAside(number, kind, entries[i], i));
      }
    }
    return Status::OK();
  }

  Status Live(uint16_t old_number, uint16_t new_number) {
    for (AttachmentKind kind : kAttachmentKinds) {
      const std::vector<AttachmentEntry> entries =
          scan_.Entries(old_number, kind);
      if (entries.empty()) continue;
      ORVA_RETURN_IF_ERROR(CheckMovable(old_number, kind, entries[0]));
      Move m;
      m.kind = Move::Kind::kStraight;
      m.attachment = kind;
      m.spelling = entries[0].spelling;
      m.old_number = old_number;
      m.target = new_number;
      if (scan_.Held(new_number, kind)) {
        if (scan_.InterimHeld(old_number, kind)) {
          return Refuse(files_.Interim(old_number, kind) + msg::kCannotCreate);
        }
        m.kind = Move::Kind::kInterim;
      }
      ORVA_RETURN_IF_ERROR(journal_->Append(m));
      for (size_t i = 1; i < entries.size(); ++i) {
        ORVA_RETURN_IF_ERROR(SetAside(old_number, kind, entries[i], i - 1));
      }
    }
    return Status::OK();
  }

  bool made_folder() const { return make_folder_; }

 private:
  // Only a file moves: a regular file, or a link to one.
  Status CheckMovable(uint16_t number, AttachmentKind kind,
                      const AttachmentEntry& e) {
    const std::string path = files_.Attachment(number, kind, e.spelling);
    bool movable = e.type == EntryType::kRegular;
    if (e.type == EntryType::kLink || e.type == EntryType::kUnknown) {
      FileState state;
      ORVA_RETURN_IF_ERROR(env_->ProbeExact(path, &state));
      movable = state == FileState::kPresent || state == FileState::kReadOnly;
    }
    if (!movable) return Refuse(path + msg::kCannotMove);
    return Status::OK();
  }

  Status SetAside(uint16_t number, AttachmentKind kind,
                  const AttachmentEntry& e, size_t rank) {
    ORVA_RETURN_IF_ERROR(CheckMovable(number, kind, e));
    Move m;
    m.kind = Move::Kind::kSetAside;
    m.attachment = kind;
    m.spelling = e.spelling;
    m.old_number = number;
    ORVA_RETURN_IF_ERROR(Folder(rank, &m.target));
    return journal_->Append(m);
  }

  // The number of the run's folder for entries of the given rank: the
  // first numbers that ORVAnn.DEL does not hold yet.
  Status Folder(size_t rank, uint16_t* number) {
    if (!folder_read_) {
      ORVA_RETURN_IF_ERROR(ReadFolder());
      folder_read_ = true;
    }
    while (folders_.size() <= rank) {
      uint16_t next = folders_.empty() ? 1 : folders_.back() + 1;
      while (next <= kMaxDataRecords && taken_[next]) ++next;
      if (next > kMaxDataRecords) {
        return Refuse(files_.folder + msg::kCannotCreate);
      }
      folders_.push_back(next);
    }
    *number = folders_[rank];
    return Status::OK();
  }

  Status ReadFolder() {
    taken_.assign(kMaxDataRecords + 1, false);
    if (!scan_.set_aside_folder_held()) {
      make_folder_ = true;
      return Status::OK();
    }
    const EntryType type = scan_.set_aside_folder_type();
    if (type != EntryType::kDirectory && type != EntryType::kUnknown) {
      return Refuse(files_.folder + msg::kCannotCreate);
    }
    Status s = env_->ListDir(files_.folder + "\\", [&](std::string_view name,
                                                       EntryType) {
      if (name.size() != 4) return;
      uint16_t n = 0;
      for (char c : name) {
        if (c < '0' || c > '9') return;
        n = static_cast<uint16_t>(n * 10 + (c - '0'));
      }
      taken_[n] = true;
    });
    if (s.IsUnopenable()) return Refuse(files_.folder + msg::kCannotCreate);
    return s;
  }

  Env* env_;
  const DatabaseFiles& files_;
  const DirectoryScan& scan_;
  JournalWriter* journal_;
  bool folder_read_ = false;
  bool make_folder_ = false;
  std::vector<bool> taken_;       // folder numbers ORVAnn.DEL holds
  std::vector<uint16_t> folders_;  // the run's folders, by rank
};

// The first pass: the new data file and the whole plan, written and forced
// to disk, with no name changed. *deleted gets each record's mark, for
// the report.
Status WritePlan(Env* env, const DatabaseFiles& files,
                 std::unique_ptr<File> data_file, std::unique_ptr<File> work_file,
                 JournalWriter* journal, std::vector<bool>* deleted) {
  DirectoryScan scan;
  ORVA_RETURN_IF_ERROR(DirectoryScan::Read(env, files.dir, files.folder_name, &scan));
  Planner planner(env, files, scan, journal);
  RecordReader data(std::move(data_file), DataRecord::kSize, kBufferRecords);
  ORVA_RETURN_IF_ERROR(data.Init());
  RecordWriter work(std::move(work_file), DataRecord::kSize, kBufferRecords);
  DataFacts facts;
  uint8_t old_rec[DataRecord::kSize];
  uint8_t new_rec[DataRecord::kSize];
  uint16_t old_number = 1;
  uint16_t new_number = 1;
  while (!data.AtEnd()) {
    ORVA_RETURN_IF_ERROR(data.Read(old_rec));
    facts.old_crc = Crc32(facts.old_crc, old_rec, DataRecord::kSize);
    const bool is_deleted = IsDeleted(old_rec);
    deleted->push_back(is_deleted);
    if (is_deleted) {
      ORVA_RETURN_IF_ERROR(planner.Deleted(old_number));
    } else {
      if (old_number != new_number) {
        ORVA_RETURN_IF_ERROR(planner.Live(old_number, new_number));
      }
      AssembleRecord(old_rec, new_rec);
      ORVA_RETURN_IF_ERROR(work.Append(new_rec));
      facts.new_crc = Crc32(facts.new_crc, new_rec, DataRecord::kSize);
      ++new_number;
    }
    ++old_number;
  }
  facts.old_size = static_cast<uint32_t>(data.size());
  facts.new_size =
      static_cast<uint32_t>(work.records_written() * DataRecord::kSize);
  ORVA_RETURN_IF_ERROR(data.Close());
  // The new data is on disk before anything refers to it.
  ORVA_RETURN_IF_ERROR(work.Sync());
  ORVA_RETURN_IF_ERROR(work.Close());
  return journal->Commit(facts, planner.made_folder() ? kMadeSetAsideFolder : 0);
}

// The report of a complete run, in record order: each record's line, then
// the lines of its attachments' moves.
Status WriteReport(Env* env, const DatabaseFiles& files, JournalReader* journal,
                   const std::vector<bool>& deleted) {
  Console* con = env->console();
  uint32_t next = 0;
  for (size_t i = 0; i < deleted.size(); ++i) {
    const auto number = static_cast<uint16_t>(i + 1);
    ORVA_RETURN_IF_ERROR(con->Write(DataLine(number, deleted[i])));
    for (; next < journal->size(); ++next) {
      Move m;
      ORVA_RETURN_IF_ERROR(journal->Entry(next, &m));
      if (m.old_number != number) break;
      ORVA_RETURN_IF_ERROR(con->Write(MoveLine(files, m)));
    }
  }
  return Status::OK();
}

// The second pass carries the plan out from the journal; a failure before
// the new data file is in place takes everything back at once.
Status CarryOut(Env* env, const DatabaseFiles& files,
                const std::vector<bool>& deleted) {
  std::unique_ptr<JournalReader> journal;
  JournalCondition condition;
  Status s = JournalReader::Open(env, files.jnl, &journal, &condition);
  if (s.ok() && condition != JournalCondition::kCommitted) {
    s = Status::Runtime(rte::kDeviceFault, "journal unreadable", files.jnl);
  }
  if (!s.ok()) {
    journal.reset();
    DropWorkFiles(env, files, nullptr);
    return s;
  }
  MoveRunner runner(env, files, journal.get());
  s = runner.Init();
  if (!s.ok()) {
    // Nothing has moved yet.
    journal.reset();
    DropWorkFiles(env, files, nullptr);
    return s;
  }
  bool past_exchange = false;
  s = runner.Forward(/*check=*/false, /*exchange=*/true,
                     [&] { return WriteReport(env, files, journal.get(), deleted); },
                     &past_exchange);
  // Should taking back fail too, the journal is left for the next start.
  if (!s.ok() && !past_exchange) runner.Back(/*final_flush=*/false).IgnoreError();
  return s;
}

}  // namespace

Status PurgeDatabase(Env* env, const Catalogue& cat, int16_t db) {
  const DatabaseFiles files(cat, db);
  std::unique_ptr<FileLock> lock;
  ORVA_RETURN_IF_ERROR(LockDatabase(env, files, &lock));
  ORVA_RETURN_IF_ERROR(RecoverEarlierRun(env, files));

  std::unique_ptr<File> data_file;
  uint64_t size = 0;
  ORVA_RETURN_IF_ERROR(ClearLeftoversAndOpen(env, files, &data_file, &size));
  if (!data_file) return Status::OK();  // nothing to purge

  std::unique_ptr<JournalWriter> journal;
  std::unique_ptr<File> work_file;
  Status s = CreateWorkFiles(env, files, &journal, &work_file);
  if (!s.ok()) {
    data_file.reset();
    work_file.reset();
    if (journal) DropWorkFiles(env, files, std::move(journal));
    return s;
  }

  if (size % DataRecord::kSize != 0) {
    work_file.reset();
    DropWorkFiles(env, files, std::move(journal));
    return ReportCutShortFile(env, std::move(data_file));
  }

  std::vector<bool> deleted;
  s = WritePlan(env, files, std::move(data_file), std::move(work_file),
                journal.get(), &deleted);
  if (!s.ok()) {
    DropWorkFiles(env, files, std::move(journal));
    return s;
  }
  journal.reset();
  return CarryOut(env, files, deleted);
}

}  // namespace orva::purge
