#include "purge/purge_database.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "common/record_file.h"
#include "common/text.h"
#include "purge/crc32.h"
#include "purge/database_files.h"
#include "purge/journal.h"
#include "purge/messages.h"
#include "purge/recovery.h"

namespace orva::purge {

namespace {

// Field places of a data record.
constexpr size_t kBodyOffset = 0;
constexpr size_t kBodyCapacity = 255;
constexpr size_t kAux1Offset = 256;
constexpr size_t kAux2Offset = 258;
constexpr size_t kAux2Capacity = 17;
constexpr size_t kAux3Offset = 276;
constexpr size_t kAux4Offset = 277;
constexpr size_t kAux4Capacity = 14;
static_assert(kAux4Offset + 1 + kAux4Capacity == kDataRecordSize);
static_assert(kBodyOffset + kDeletionMarkOffset < kAux1Offset);

constexpr std::array<char, 2> kAttachmentKinds = {JournalEntry::kTxt,
                                                  JournalEntry::kBin};

Status Refuse(Env* env, const std::string& line, bool* refused) {
  *refused = true;
  return env->console()->Write(line + "\n");
}

void CopyShortString(const uint8_t* src, uint8_t* dst, size_t offset,
                     size_t capacity) {
  size_t n = std::min<size_t>(src[offset], capacity);
  dst[offset] = static_cast<uint8_t>(n);
  std::memcpy(dst + offset + 1, src + offset + 1, n);
}

// The record of the new file: the texts up to their lengths (a length above
// a field's maximum cut to it) and the plain fields; every other byte is
// zero, so a kept record never carries the deletion mark.
void AssembleRecord(const uint8_t* old_rec, uint8_t* new_rec) {
  std::memset(new_rec, 0, kDataRecordSize);
  CopyShortString(old_rec, new_rec, kBodyOffset, kBodyCapacity);
  std::memcpy(new_rec + kAux1Offset, old_rec + kAux1Offset, 2);
  CopyShortString(old_rec, new_rec, kAux2Offset, kAux2Capacity);
  new_rec[kAux3Offset] = old_rec[kAux3Offset];
  CopyShortString(old_rec, new_rec, kAux4Offset, kAux4Capacity);
}

std::string DataLine(uint16_t old_number, bool deleted) {
  std::string line = "Data #" + RightAlign(old_number, 4);
  if (deleted) line += " is deleted.";
  return line + "\n";
}

std::string RenameLine(const JournalEntry& e) {
  const char* ext = e.kind == JournalEntry::kTxt ? ".TXT" : ".BIN";
  return "ORVA" + ZeroPad(e.old_number, 4) + ext + " -> ORVA" +
         ZeroPad(e.new_number, 4) + ext + "\n";
}

// Decides the attachment renames of the run without making them, with the
// outcome the renames would have if they were made one by one in record
// order: an earlier rename frees its old name, which a later record may
// move to. Old names are never the new or the old name of an earlier
// rename (both counters only grow, and the new never passes the old), so
// only the freed names need remembering.
class RenamePlanner {
 public:
  RenamePlanner(Env* env, const DatabaseFiles& files)
      : env_(env), files_(files), freed_(2 * (kMaxDataRecords + 1), false) {}

  Status Plan(char kind, uint16_t old_number, uint16_t new_number,
              JournalWriter* journal) {
    FileState from;
    ORVA_RETURN_IF_ERROR(
        env_->Probe(files_.Attachment(old_number, kind), &from));
    // Only a file that can be opened for reading and writing moves.
    if (from != FileState::kPresent) return Status::OK();
    bool taken = false;
    if (!freed_[Slot(kind, new_number)]) {
      // Any entry under the new name, whatever its case or kind, blocks.
      ORVA_RETURN_IF_ERROR(
          NameTaken(env_, files_.Attachment(new_number, kind), &taken));
    }
    if (taken) return Status::OK();
    freed_[Slot(kind, old_number)] = true;
    JournalEntry e;
    e.kind = kind;
    e.old_number = old_number;
    e.new_number = new_number;
    return journal->Append(e);
  }

 private:
  static size_t Slot(char kind, uint16_t number) {
    return (kind == JournalEntry::kTxt ? 0 : kMaxDataRecords + 1) + number;
  }

  Env* env_;
  const DatabaseFiles& files_;
  std::vector<bool> freed_;
};

// The first pass: the new data file and the whole plan, written and forced
// to disk, with nothing visible changed.
Status WritePlan(Env* env, const DatabaseFiles& files,
                 std::unique_ptr<File> data_file,
                 std::unique_ptr<File> work_file, JournalWriter* journal) {
  RecordReader data(std::move(data_file), kDataRecordSize, 64);
  ORVA_RETURN_IF_ERROR(data.Init());
  RecordWriter work(std::move(work_file), kDataRecordSize, 64);
  RenamePlanner planner(env, files);
  DataFacts facts;
  uint8_t old_rec[kDataRecordSize];
  uint8_t new_rec[kDataRecordSize];
  uint16_t old_number = 1;
  uint16_t new_number = 1;
  while (!data.AtEnd()) {
    ORVA_RETURN_IF_ERROR(data.Read(old_rec));
    facts.old_crc = Crc32(facts.old_crc, old_rec, kDataRecordSize);
    JournalEntry e;
    e.old_number = old_number;
    if (old_rec[kDeletionMarkOffset] == kDeletionMark) {
      e.kind = JournalEntry::kDeleted;
      ORVA_RETURN_IF_ERROR(journal->Append(e));
    } else {
      e.kind = JournalEntry::kLive;
      e.new_number = new_number;
      ORVA_RETURN_IF_ERROR(journal->Append(e));
      AssembleRecord(old_rec, new_rec);
      if (old_number != new_number) {
        for (char kind : kAttachmentKinds) {
          ORVA_RETURN_IF_ERROR(
              planner.Plan(kind, old_number, new_number, journal));
        }
      }
      ORVA_RETURN_IF_ERROR(work.Append(new_rec));
      facts.new_crc = Crc32(facts.new_crc, new_rec, kDataRecordSize);
      ++new_number;
    }
    ++old_number;
  }
  facts.old_size = static_cast<uint32_t>(data.size());
  facts.new_size =
      static_cast<uint32_t>(work.records_written() * kDataRecordSize);
  ORVA_RETURN_IF_ERROR(data.Close());
  // The new data is on disk before anything refers to it.
  ORVA_RETURN_IF_ERROR(work.Sync());
  ORVA_RETURN_IF_ERROR(work.Close());
  ORVA_RETURN_IF_ERROR(journal->Commit(facts));
  return env->SyncDir(files.dir);
}

// A data file that ends in a piece shorter than a record: every whole
// record is reported, and the read of the piece ends the run. Nothing is
// created, renamed or exchanged, so the old state stays as it was.
Status ReportCutShortFile(Env* env, std::unique_ptr<File> data_file) {
  RecordReader data(std::move(data_file), kDataRecordSize, 64);
  ORVA_RETURN_IF_ERROR(data.Init());
  uint8_t rec[kDataRecordSize];
  for (uint16_t old_number = 1;; ++old_number) {
    ORVA_RETURN_IF_ERROR(data.Read(rec));
    ORVA_RETURN_IF_ERROR(env->console()->Write(
        DataLine(old_number, rec[kDeletionMarkOffset] == kDeletionMark)));
  }
}

// The second pass replays the journal; on failure it brings everything
// back to the old state.
class Replay {
 public:
  Replay(Env* env, const DatabaseFiles& files, JournalReader* journal)
      : env_(env), files_(files), journal_(journal) {}

  Status Run() {
    const uint32_t n = journal_->size();
    for (uint32_t i = 0; i < n; ++i) {
      JournalEntry e;
      Status s = journal_->Entry(i, &e);
      if (s.ok()) {
        if (e.kind == JournalEntry::kDeleted || e.kind == JournalEntry::kLive) {
          s = env_->console()->Write(
              DataLine(e.old_number, e.kind == JournalEntry::kDeleted));
        } else {
          // The plan counts a name as freed once its file has moved; a
          // second entry of the same name in another case can still hold
          // it, and then the rename is blocked as any other.
          const std::string to = files_.Attachment(e.new_number, e.kind);
          bool taken = false;
          s = NameTaken(env_, to, &taken);
          if (s.ok() && !taken) {
            s = env_->Rename(files_.Attachment(e.old_number, e.kind), to);
            // The line says what was done, so it follows the rename.
            if (s.ok()) s = env_->console()->Write(RenameLine(e));
          }
        }
      }
      if (!s.ok()) return Abandon(s, i + 1, false);
    }
    Status s = env_->SyncDir(files_.dir);
    if (!s.ok()) return Abandon(s, n, false);

    // The exchange. Until the new data holds the data file's name, a
    // failure takes everything back; after that the run is as good as
    // done, and the journal lets the next start-up finish it.
    s = env_->Rename(files_.bbs, files_.tmp);
    if (!s.ok()) return Abandon(s, n, false);
    s = env_->Rename(files_.bak, files_.bbs);
    if (!s.ok()) return Abandon(s, n, true);
    ORVA_RETURN_IF_ERROR(env_->Rename(files_.tmp, files_.bak));
    ORVA_RETURN_IF_ERROR(env_->Delete(files_.bak));
    ORVA_RETURN_IF_ERROR(env_->SyncDir(files_.dir));
    ORVA_RETURN_IF_ERROR(journal_->Close());
    ORVA_RETURN_IF_ERROR(env_->Delete(files_.jnl));
    return env_->SyncDir(files_.dir);
  }

 private:
  // Undoes the renames of entries [0, done) and drops the new data. Should
  // that fail too, the journal is left for the next start-up. Returns the
  // failure that ended the run.
  Status Abandon(const Status& failure, uint32_t done, bool old_aside) {
    if (!journal_->MarkUndoing().ok()) return failure;
    if (old_aside && !env_->Rename(files_.tmp, files_.bbs).ok()) return failure;
    if (!UndoRenames(env_, files_, journal_, done).ok()) return failure;
    if (!env_->Delete(files_.bak).ok()) return failure;
    if (!env_->SyncDir(files_.dir).ok()) return failure;
    if (!journal_->Close().ok()) return failure;
    if (!env_->Delete(files_.jnl).ok()) return failure;
    env_->SyncDir(files_.dir);
    return failure;
  }

  Env* env_;
  const DatabaseFiles& files_;
  JournalReader* journal_;
};

// Removes what a run left before its first rename.
void DropUnusedWork(Env* env, const DatabaseFiles& files) {
  env->Delete(files.bak);
  env->Delete(files.jnl);
}

}  // namespace

Status PurgeDatabase(Env* env, const Catalogue& cat, int16_t db,
                     bool* refused) {
  *refused = false;
  const DatabaseFiles files(cat, db);

  // One run per database at a time. A directory that does not exist holds
  // nothing to purge and needs no lock.
  std::unique_ptr<FileLock> lock;
  Status s = env->Lock(files.LockPath(), &lock);
  if (s.IsBusy()) return Refuse(env, files.bbs + msg::kInUse, refused);
  if (!s.ok() && !s.IsUnopenable()) return s;

  Recovered recovered;
  ORVA_RETURN_IF_ERROR(RecoverDatabase(env, files, &recovered));
  if (recovered == Recovered::kImpossible) {
    *refused = true;
    return env->console()->Write(RecoveryLine(files, recovered));
  }
  ORVA_RETURN_IF_ERROR(env->console()->Write(RecoveryLine(files, recovered)));

  // Leftovers of an earlier run. Without a journal, ".$$$" beside a missing
  // data file is the old data of an interrupted exchange (and ".BAK" its
  // new data): neither may go.
  FileState tmp, bak, bbs;
  ORVA_RETURN_IF_ERROR(env->Probe(files.tmp, &tmp));
  ORVA_RETURN_IF_ERROR(env->Probe(files.bak, &bak));
  ORVA_RETURN_IF_ERROR(env->Probe(files.bbs, &bbs));
  if (tmp == FileState::kReadOnly || tmp == FileState::kNotRegular) {
    return Refuse(env, files.tmp + msg::kCannotDelete, refused);
  }
  if (tmp == FileState::kPresent && bbs == FileState::kAbsent) {
    return Refuse(env, files.tmp + msg::kInterruptedExchange, refused);
  }

  std::unique_ptr<File> data_file;
  Status opened = env->OpenReadWrite(files.bbs, &data_file);
  uint64_t size = 0;
  if (opened.ok()) {
    ORVA_RETURN_IF_ERROR(data_file->Size(&size));
    if (size / kDataRecordSize > kMaxDataRecords) {
      ORVA_RETURN_IF_ERROR(data_file->Close());
      return Refuse(env, files.bbs + msg::kTooManyRecords, refused);
    }
  } else if (!opened.IsUnopenable()) {
    return opened;
  }

  if (tmp == FileState::kPresent && !env->Delete(files.tmp).ok()) {
    return Refuse(env, files.tmp + msg::kCannotDelete, refused);
  }
  if (bak == FileState::kPresent) ORVA_RETURN_IF_ERROR(env->Delete(files.bak));

  if (opened.IsNotFound()) return Status::OK();  // nothing to purge
  if (!opened.ok()) return Refuse(env, files.bbs + msg::kCannotOpen, refused);

  if (size % kDataRecordSize != 0) {
    return ReportCutShortFile(env, std::move(data_file));
  }

  // The journal comes first, so that no work file ever exists without a
  // journal that says what it is.
  std::unique_ptr<JournalWriter> journal;
  s = JournalWriter::Create(env, files.jnl, &journal);
  if (!s.ok()) {
    data_file.reset();
    if (s.IsUnopenable()) {
      return Refuse(env, files.jnl + msg::kCannotCreate, refused);
    }
    env->Delete(files.jnl);
    return s;
  }
  std::unique_ptr<File> work_file;
  s = env->Create(files.bak, &work_file);
  if (!s.ok()) {
    data_file.reset();
    journal->Abandon();
    ORVA_RETURN_IF_ERROR(env->Delete(files.jnl));
    if (s.IsUnopenable()) {
      return Refuse(env, files.bak + msg::kCannotCreate, refused);
    }
    return s;
  }
  // The new data file takes the old one's place: it keeps its owner and
  // access, so the host's own programs can still write it.
  s = env->CopyOwnerAndMode(files.bbs, files.bak);
  if (s.ok()) {
    s = WritePlan(env, files, std::move(data_file), std::move(work_file),
                  journal.get());
  }
  if (!s.ok()) {
    journal->Abandon();
    DropUnusedWork(env, files);
    return s;
  }
  journal.reset();

  std::unique_ptr<JournalReader> reader;
  bool committed = false;
  s = JournalReader::Open(env, files.jnl, &reader, &committed);
  if (s.ok() && !committed) {
    s = Status::Runtime(rte::kDeviceFault, "journal unreadable", files.jnl);
  }
  if (!s.ok()) {
    reader.reset();
    DropUnusedWork(env, files);
    return s;
  }
  return Replay(env, files, reader.get()).Run();
}

}  // namespace orva::purge
