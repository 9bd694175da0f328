#include "purge/journal.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "purge/crc32.h"
#include "purge/data_record.h"

namespace orva::purge {

namespace {

constexpr size_t kUnit = 8;
constexpr size_t kHeaderSize = 16;
constexpr size_t kTrailerSize = 40;
constexpr size_t kStateOffset = 8;
// The run's kind and its folder: header bytes 9 to 12, and again in the
// trailer at 32, under its checksum.
constexpr size_t kKindOffset = 9;
constexpr size_t kKindSize = 4;
constexpr size_t kTrailerKindOffset = 32;
// The magic is the name and a version digit: "ORVAJNL3" is written, and
// "ORVAJNL2", the layout of the program's previous version, is still read.
constexpr char kName[] = "ORVAJNL";
constexpr size_t kNameSize = 7;
constexpr size_t kVersionOffset = 7;
// The journal of the program's first version, which moved attachments
// one by one: it cannot be read as a plan of this one.
constexpr char kFirstMagic[] = "ORVAJNL1";
constexpr char kTrailerMagic[] = "CMIT";
constexpr uint32_t kBlockEntries = 4096;
// How many 8-byte units the writer gathers before each write.
constexpr size_t kWriteBufferUnits = 512;
constexpr uint8_t kKindBits = 0x80;
// The largest plan a database of 9,999 records can have: every spelling
// of every attachment name up to 9999 moved once, and the run's own files
// (its record, the dropped records, the runs file's two moves). A bigger
// file is not a journal of this program's, and is never read.
constexpr uint64_t kMostEntries =
    kMaxDataRecords * kAttachmentKindCount * (kAllSpellings + 1) + 4;
constexpr uint64_t kMostBytes = kHeaderSize + kMostEntries * kUnit + kTrailerSize;

void EncodeEntry(const Move& m, uint8_t* p) {
  std::memset(p, 0, kUnit);
  p[0] = static_cast<uint8_t>(m.kind);
  p[1] = m.kind == Move::Kind::kLeftoverReturned ? m.leftover
                                              : static_cast<uint8_t>(m.attachment);
  p[2] = static_cast<uint8_t>(m.spelling & 0x7F);
  if (m.target_spelling != kBuiltSpelling) p[3] = static_cast<uint8_t>(0x80 | m.target_spelling);
  StoreU16(p + 4, m.old_number);
  StoreU16(p + 6, m.target);
}

// False for bytes that no entry of this program's can be, in the layout of
// `version`.
bool DecodeEntry(const uint8_t* p, JournalVersion version, Move* m) {
  const auto kind = static_cast<Move::Kind>(p[0]);
  switch (kind) {
    case Move::Kind::kSetAside:
    case Move::Kind::kMoved:
    case Move::Kind::kChained:
    case Move::Kind::kLate:
    case Move::Kind::kDropped:
      break;
    case Move::Kind::kRecord:
    case Move::Kind::kReturned:
    case Move::Kind::kLeftoverReturned:
    case Move::Kind::kRunsAside:
    case Move::Kind::kRunsNew:
      if (version == JournalVersion::kV2) return false;
      break;
    default:
      return false;
  }
  *m = Move();
  m->kind = kind;
  if (version == JournalVersion::kV2) {
    // The kind's bit, the spelling, the numbers, two zero bytes; the
    // dropped records kept under the data file's own name.
    m->attachment = (p[1] & kKindBits) != 0 ? AttachmentKind::kBin : AttachmentKind::kTxt;
    m->spelling = static_cast<Spelling>(p[1] & 0x7F);
    m->old_number = LoadU16(p + 2);
    m->target = LoadU16(p + 4);
    m->legacy_names = true;
    return m->old_number <= kMaxDataRecords && m->target <= kMaxDataRecords &&
           p[6] == 0 && p[7] == 0;
  }
  const size_t kinds =
      kind == Move::Kind::kLeftoverReturned ? kLeftoverCount : kAttachmentKindCount;
  // One spelling of the built name only: byte 3 zero.
  if (p[1] >= kinds || p[2] > 0x7F || p[3] == (0x80 | kBuiltSpelling) ||
      (p[3] != 0 && (p[3] & 0x80) == 0)) {
    return false;
  }
  if (p[3] != 0) m->target_spelling = static_cast<Spelling>(p[3] & 0x7F);
  if (kind == Move::Kind::kLeftoverReturned) {
    m->leftover = p[1];
  } else {
    m->attachment = kAttachmentKinds[p[1]];
  }
  m->spelling = static_cast<Spelling>(p[2]);
  m->old_number = LoadU16(p + 4);
  m->target = LoadU16(p + 6);
  return m->old_number <= kMaxDataRecords && m->target <= kMaxDataRecords;
}

// The version a header's magic names, or false for no journal of this
// program's that can be read.
bool VersionOf(const uint8_t* header, JournalVersion* version) {
  if (std::memcmp(header, kName, kNameSize) != 0) return false;
  switch (header[kVersionOffset]) {
    case '2':
      *version = JournalVersion::kV2;
      return true;
    case '3':
      *version = JournalVersion::kV3;
      return true;
  }
  return false;
}

bool IsState(uint8_t b) {
  switch (static_cast<RunState>(b)) {
    case RunState::kPhaseA:
    case RunState::kPhaseB:
    case RunState::kCommit:
    case RunState::kUndoA:
      return true;
  }
  return false;
}

void EncodeKind(RunKind kind, uint8_t* p) {
  std::memset(p, 0, kKindSize);
  p[0] = static_cast<uint8_t>(kind.of);
  StoreU16(p + 2, kind.folder);
}

// False for bytes that are no run's kind: a purge has no folder, a purge
// taken back has one.
bool DecodeKind(const uint8_t* p, RunKind* kind) {
  kind->of = static_cast<RunKind::Of>(p[0]);
  kind->folder = LoadU16(p + 2);
  if (p[1] != 0) return false;
  switch (kind->of) {
    case RunKind::Of::kPurge:
      return kind->folder == 0;
    case RunKind::Of::kUndo:
      return kind->folder != 0 && kind->folder <= kMaxDataRecords;
  }
  return false;
}

// The header as a commit writes it first.
void FirstHeader(JournalVersion version, RunKind kind, uint8_t (&header)[kHeaderSize]) {
  std::memset(header, 0, kHeaderSize);
  std::memcpy(header, kName, kNameSize);
  header[kVersionOffset] = version == JournalVersion::kV2 ? '2' : '3';
  header[kStateOffset] = static_cast<uint8_t>(RunState::kPhaseA);
  if (version == JournalVersion::kV3) EncodeKind(kind, header + kKindOffset);
}

Status ReadExactly(File* file, uint8_t* buf, size_t n) {
  size_t got = 0;
  ORVA_RETURN_IF_ERROR(file->Read(buf, n, &got));
  if (got != n) {
    return Status::Runtime(rte::kReadCutShort, "read cut short", file->path());
  }
  return Status::OK();
}

// Read-write where it can be, so that recovery can record its progress;
// read-only where the file or medium allows nothing else.
Status OpenJournal(Env* env, const std::string& path,
                   std::unique_ptr<File>* file, uint64_t* size) {
  Status s = env->OpenReadWrite(path, file);
  if (s.IsReadOnly()) s = env->OpenRead(path, file);
  ORVA_RETURN_IF_ERROR(s);
  return (*file)->Size(size);
}

}  // namespace

JournalWriter::JournalWriter(std::unique_ptr<File> file, RunKind kind)
    : out_(std::move(file), kUnit, kWriteBufferUnits), kind_(kind) {}

Status JournalWriter::Create(Env* env, const std::string& path,
                             std::unique_ptr<JournalWriter>* writer, RunKind kind) {
  std::unique_ptr<File> file;
  ORVA_RETURN_IF_ERROR(env->Create(path, &file));
  std::unique_ptr<JournalWriter> w(new JournalWriter(std::move(file), kind));
  uint8_t header[kHeaderSize];
  FirstHeader(JournalVersion::kV3, kind, header);
  ORVA_RETURN_IF_ERROR(w->out_.Append(header));
  ORVA_RETURN_IF_ERROR(w->out_.Append(header + kUnit));
  if (kind.undoes()) ORVA_RETURN_IF_ERROR(w->out_.Sync());
  *writer = std::move(w);
  return Status::OK();
}

Status JournalWriter::Append(const Move& move) {
  uint8_t rec[kUnit];
  EncodeEntry(move, rec);
  body_crc_ = Crc32(body_crc_, rec, kUnit);
  ++entries_;
  return out_.Append(rec);
}

Status JournalWriter::Commit(const DataFacts& facts, uint32_t flags) {
  uint8_t t[kTrailerSize] = {};
  std::memcpy(t, kTrailerMagic, 4);
  StoreU32(t + 4, entries_);
  StoreU32(t + 8, flags);
  StoreU32(t + 12, facts.old_size);
  StoreU32(t + 16, facts.old_crc);
  StoreU32(t + 20, facts.new_size);
  StoreU32(t + 24, facts.new_crc);
  StoreU32(t + 28, body_crc_);
  EncodeKind(kind_, t + kTrailerKindOffset);
  StoreU32(t + 36, Crc32(0, t, 36));
  for (size_t i = 0; i < kTrailerSize; i += kUnit) {
    ORVA_RETURN_IF_ERROR(out_.Append(t + i));
  }
  ORVA_RETURN_IF_ERROR(out_.Sync());
  closed_ = true;
  return out_.file()->Close();
}

void JournalWriter::Abandon() {
  if (closed_) return;
  closed_ = true;
  // An uncommitted journal is dropped or left for the next start as it is.
  out_.file()->Close().IgnoreError();
}

Status JournalReader::Open(Env* env, const std::string& path,
                           std::unique_ptr<JournalReader>* reader,
                           JournalCondition* condition) {
  *condition = JournalCondition::kTorn;
  std::unique_ptr<File> file;
  uint64_t size = 0;
  ORVA_RETURN_IF_ERROR(OpenJournal(env, path, &file, &size));
  uint8_t header[kHeaderSize];
  if (size < kHeaderSize) return file->Close();
  ORVA_RETURN_IF_ERROR(ReadExactly(file.get(), header, kHeaderSize));
  if (std::memcmp(header, kFirstMagic, 8) == 0) {
    *condition = JournalCondition::kDamaged;
    return file->Close();
  }
  if (size < kHeaderSize + kTrailerSize ||
      (size - kHeaderSize - kTrailerSize) % kUnit != 0 ||
      size > kMostBytes) {
    return file->Close();
  }
  const uint32_t count =
      static_cast<uint32_t>((size - kHeaderSize - kTrailerSize) / kUnit);
  uint8_t t[kTrailerSize];
  ORVA_RETURN_IF_ERROR(file->Seek(size - kTrailerSize));
  ORVA_RETURN_IF_ERROR(ReadExactly(file.get(), t, kTrailerSize));
  // A commit writes the whole trailer, and nothing changes before it is on
  // disk; a torn write leaves it short of the end. A trailer in its place
  // therefore means a committed journal, and anything that no longer
  // agrees with it damage done afterwards.
  if (std::memcmp(t, kTrailerMagic, 4) != 0) return file->Close();
  *condition = JournalCondition::kDamaged;
  JournalVersion version = JournalVersion::kV3;
  RunKind kind;
  if (LoadU32(t + 36) != Crc32(0, t, 36) || LoadU32(t + 4) != count ||
      !VersionOf(header, &version) || !IsState(header[kStateOffset])) {
    return file->Close();
  }
  if (version == JournalVersion::kV3 &&
      (std::memcmp(header + kKindOffset, t + kTrailerKindOffset, kKindSize) != 0 ||
       !DecodeKind(header + kKindOffset, &kind))) {
    return file->Close();
  }
  ORVA_RETURN_IF_ERROR(file->Seek(kHeaderSize));
  uint32_t body_crc = 0;
  std::vector<uint8_t> buf(kBlockEntries * kUnit);
  for (uint32_t done = 0; done < count;) {
    uint32_t n = std::min(kBlockEntries, count - done);
    ORVA_RETURN_IF_ERROR(ReadExactly(file.get(), buf.data(), n * kUnit));
    body_crc = Crc32(body_crc, buf.data(), n * kUnit);
    done += n;
  }
  if (LoadU32(t + 28) != body_crc) return file->Close();
  std::unique_ptr<JournalReader> r(new JournalReader());
  r->file_ = std::move(file);
  r->count_ = count;
  r->state_ = static_cast<RunState>(header[kStateOffset]);
  r->version_ = version;
  r->kind_ = kind;
  r->flags_ = LoadU32(t + 8);
  r->facts_.old_size = LoadU32(t + 12);
  r->facts_.old_crc = LoadU32(t + 16);
  r->facts_.new_size = LoadU32(t + 20);
  r->facts_.new_crc = LoadU32(t + 24);
  *reader = std::move(r);
  *condition = JournalCondition::kCommitted;
  return Status::OK();
}

Status JournalReader::ReadTorn(Env* env, const std::string& path,
                               std::vector<Move>* moves, bool* torn, RunKind* kind) {
  moves->clear();
  *torn = false;
  *kind = RunKind();
  std::unique_ptr<File> file;
  uint64_t size = 0;
  ORVA_RETURN_IF_ERROR(OpenJournal(env, path, &file, &size));
  if (size > kMostBytes) return file->Close();
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  ORVA_RETURN_IF_ERROR(ReadExactly(file.get(), bytes.data(), bytes.size()));
  ORVA_RETURN_IF_ERROR(file->Close());
  // What a commit writes: the header as it is first written, the entries,
  // the trailer. A tear keeps a beginning of it, in either version's layout.
  *torn = bytes.empty();  // torn before its first byte
  if (bytes.empty()) return Status::OK();
  const size_t head = std::min(bytes.size(), kHeaderSize);
  JournalVersion version = JournalVersion::kV3;
  bool begins = false;
  // The kind is read from the header where it is there whole.
  RunKind written;
  if (head >= kKindOffset + kKindSize &&
      !DecodeKind(bytes.data() + kKindOffset, &written)) {
    return Status::OK();
  }
  for (JournalVersion v : {JournalVersion::kV3, JournalVersion::kV2}) {
    uint8_t header[kHeaderSize];
    FirstHeader(v, written, header);
    if (!begins && std::memcmp(bytes.data(), header, head) == 0) {
      begins = true;
      version = v;
    }
  }
  if (!begins) return Status::OK();
  if (version == JournalVersion::kV3) *kind = written;
  size_t off = head;
  for (Move m; off + kUnit <= bytes.size() && DecodeEntry(&bytes[off], version, &m);
       off += kUnit) {
    moves->push_back(m);
  }
  const size_t rest = bytes.size() - off;
  const bool part_of_entry = rest < kUnit;
  const bool part_of_trailer =
      rest < kTrailerSize &&
      std::memcmp(bytes.data() + off, kTrailerMagic, std::min<size_t>(rest, 4)) == 0;
  *torn = part_of_entry || part_of_trailer;
  return Status::OK();
}

uint64_t MostJournalBytes() { return kMostBytes; }

Status JournalReader::Entry(uint32_t index, Move* move) {
  if (index >= count_) {
    return Status::Runtime(rte::kReadCutShort, "journal entry out of range",
                           file_->path());
  }
  if (index < block_first_ || index >= block_first_ + block_count_) {
    block_first_ = index - index % kBlockEntries;
    block_count_ = std::min(kBlockEntries, count_ - block_first_);
    block_.resize(block_count_ * kUnit);
    ORVA_RETURN_IF_ERROR(
        file_->Seek(kHeaderSize + uint64_t{block_first_} * kUnit));
    Status s = ReadExactly(file_.get(), block_.data(), block_.size());
    if (!s.ok()) {
      block_count_ = 0;
      return s;
    }
  }
  if (!DecodeEntry(block_.data() + (index - block_first_) * kUnit, version_, move)) {
    return Status::Runtime(rte::kDeviceFault, "journal entry unreadable",
                           file_->path());
  }
  return Status::OK();
}

Status JournalReader::SetState(RunState state) {
  ORVA_RETURN_IF_ERROR(file_->Seek(kStateOffset));
  const auto byte = static_cast<uint8_t>(state);
  ORVA_RETURN_IF_ERROR(file_->Write(&byte, 1));
  ORVA_RETURN_IF_ERROR(file_->Sync());
  state_ = state;
  return Status::OK();
}

Status JournalReader::Close() { return file_->Close(); }

}  // namespace orva::purge
