#include "purge/journal.h"

#include <cstring>

#include "common/bytes.h"
#include "purge/crc32.h"

namespace orva::purge {

namespace {

constexpr size_t kUnit = 8;
constexpr size_t kHeaderSize = 16;
constexpr size_t kTrailerSize = 32;
constexpr size_t kStateOffset = 8;
constexpr char kMagic[] = "ORVAJNL1";
constexpr char kTrailerMagic[] = "CMIT";
constexpr uint32_t kBlockEntries = 512;

void EncodeEntry(const JournalEntry& e, uint8_t* p) {
  std::memset(p, 0, kUnit);
  p[0] = static_cast<uint8_t>(e.kind);
  StoreU16(p + 2, e.old_number);
  StoreU16(p + 4, e.new_number);
}

JournalEntry DecodeEntry(const uint8_t* p) {
  JournalEntry e;
  e.kind = static_cast<char>(p[0]);
  e.old_number = LoadU16(p + 2);
  e.new_number = LoadU16(p + 4);
  return e;
}

Status ReadExactly(File* file, uint8_t* buf, size_t n) {
  size_t got = 0;
  ORVA_RETURN_IF_ERROR(file->Read(buf, n, &got));
  if (got != n) {
    return Status::Runtime(rte::kReadCutShort, "read cut short", file->path());
  }
  return Status::OK();
}

}  // namespace

JournalWriter::JournalWriter(std::unique_ptr<File> file)
    : out_(std::move(file), kUnit, 512) {}

Status JournalWriter::Create(Env* env, const std::string& path,
                             std::unique_ptr<JournalWriter>* writer) {
  std::unique_ptr<File> file;
  ORVA_RETURN_IF_ERROR(env->Create(path, &file));
  std::unique_ptr<JournalWriter> w(new JournalWriter(std::move(file)));
  uint8_t header[kHeaderSize] = {};
  std::memcpy(header, kMagic, 8);
  header[kStateOffset] = kStateForward;
  ORVA_RETURN_IF_ERROR(w->out_.Append(header));
  ORVA_RETURN_IF_ERROR(w->out_.Append(header + kUnit));
  *writer = std::move(w);
  return Status::OK();
}

Status JournalWriter::Append(const JournalEntry& entry) {
  uint8_t rec[kUnit];
  EncodeEntry(entry, rec);
  body_crc_ = Crc32(body_crc_, rec, kUnit);
  ++entries_;
  return out_.Append(rec);
}

Status JournalWriter::Commit(const DataFacts& facts) {
  uint8_t t[kTrailerSize] = {};
  std::memcpy(t, kTrailerMagic, 4);
  StoreU32(t + 4, entries_);
  StoreU32(t + 8, facts.old_size);
  StoreU32(t + 12, facts.old_crc);
  StoreU32(t + 16, facts.new_size);
  StoreU32(t + 20, facts.new_crc);
  StoreU32(t + 24, body_crc_);
  StoreU32(t + 28, Crc32(0, t, 28));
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
  out_.file()->Close();
}

Status JournalReader::Open(Env* env, const std::string& path,
                           std::unique_ptr<JournalReader>* reader,
                           bool* committed, bool* damaged) {
  *committed = false;
  if (damaged != nullptr) *damaged = false;
  std::unique_ptr<File> file;
  Status s = env->OpenReadWrite(path, &file);
  if (s.IsReadOnly()) s = env->OpenRead(path, &file);
  ORVA_RETURN_IF_ERROR(s);
  uint64_t size = 0;
  ORVA_RETURN_IF_ERROR(file->Size(&size));
  if (size < kHeaderSize + kTrailerSize ||
      (size - kHeaderSize - kTrailerSize) % kUnit != 0 ||
      size > (uint64_t{1} << 31)) {
    return file->Close();
  }
  uint8_t header[kHeaderSize];
  ORVA_RETURN_IF_ERROR(ReadExactly(file.get(), header, kHeaderSize));
  if (std::memcmp(header, kMagic, 8) != 0) return file->Close();
  const uint32_t count =
      static_cast<uint32_t>((size - kHeaderSize - kTrailerSize) / kUnit);
  uint32_t body_crc = 0;
  std::vector<uint8_t> buf(kBlockEntries * kUnit);
  for (uint32_t done = 0; done < count;) {
    uint32_t n = std::min(kBlockEntries, count - done);
    ORVA_RETURN_IF_ERROR(ReadExactly(file.get(), buf.data(), n * kUnit));
    body_crc = Crc32(body_crc, buf.data(), n * kUnit);
    done += n;
  }
  uint8_t t[kTrailerSize];
  ORVA_RETURN_IF_ERROR(ReadExactly(file.get(), t, kTrailerSize));
  if (std::memcmp(t, kTrailerMagic, 4) != 0 ||
      LoadU32(t + 28) != Crc32(0, t, 28) || LoadU32(t + 4) != count ||
      LoadU32(t + 24) != body_crc) {
    // A commit writes the whole trailer before anything else happens, and a
    // torn write leaves it short of the end; a trailer magic in its place
    // therefore means a committed journal that was damaged afterwards.
    if (damaged != nullptr && std::memcmp(t, kTrailerMagic, 4) == 0) {
      *damaged = true;
    }
    return file->Close();
  }
  std::unique_ptr<JournalReader> r(new JournalReader());
  r->file_ = std::move(file);
  r->count_ = count;
  r->state_ = header[kStateOffset];
  r->facts_.old_size = LoadU32(t + 8);
  r->facts_.old_crc = LoadU32(t + 12);
  r->facts_.new_size = LoadU32(t + 16);
  r->facts_.new_crc = LoadU32(t + 20);
  *reader = std::move(r);
  *committed = true;
  return Status::OK();
}

Status JournalReader::Entry(uint32_t index, JournalEntry* entry) {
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
  *entry = DecodeEntry(block_.data() + (index - block_first_) * kUnit);
  return Status::OK();
}

Status JournalReader::MarkUndoing() {
  ORVA_RETURN_IF_ERROR(file_->Seek(kStateOffset));
  const uint8_t state = kStateUndoing;
  ORVA_RETURN_IF_ERROR(file_->Write(&state, 1));
  ORVA_RETURN_IF_ERROR(file_->Sync());
  state_ = kStateUndoing;
  return Status::OK();
}

Status JournalReader::Close() { return file_->Close(); }

}  // namespace orva::purge
