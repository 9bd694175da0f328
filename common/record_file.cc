/*
 * Moves fixed-size records between files and memory through buffers, so that several records can
 * share one file access. RecordReader needs the size from Init before AtEnd means anything; from
 * then on AtEnd goes by the bytes handed out, not by those loaded. OpenRecordReader does both
 * steps and separates a file that counts as absent from a real failure. RecordWriter gathers
 * records, so the last ones reach the file only through Flush, Sync or Close.
 */
#include "common/record_file.h"

#include <algorithm>
#include <cstring>

#include "common/program_end.h"

namespace orva {

RecordReader::RecordReader(std::unique_ptr<File> file, size_t record_size,
                           size_t buffer_records)
    : file_(std::move(file)),
      record_size_(record_size),
      buffer_(record_size * std::max<size_t>(buffer_records, 1)) {}

Status RecordReader::Init() { return file_->Size(&size_); }

// With 100-byte records, a three-record buffer and a file of 250 bytes, two calls use up 200
// bytes. The third finds 50 left, moves them to the front, gets nothing more and fails; AtEnd was
// still false, as 200 is below 250.
Status RecordReader::Read(uint8_t* dst) {
  size_t have = buffered_ - next_;
  if (have < record_size_) {
    // Move the partial remainder to the front and fill the buffer.
    std::memmove(buffer_.data(), buffer_.data() + next_, have);
    buffered_ = have;
    next_ = 0;
    size_t got = 0;
    ORVA_RETURN_IF_ERROR(file_->Read(buffer_.data() + buffered_,
                                     buffer_.size() - buffered_, &got));
    buffered_ += got;
    if (buffered_ < record_size_) {
      return Status::Runtime(rte::kReadCutShort, "read cut short", file_->path())
          .WithReason("it ends in a piece shorter than a record");
    }
  }
  std::memcpy(dst, buffer_.data() + next_, record_size_);
  next_ += record_size_;
  position_ += record_size_;
  return Status::OK();
}

Status ReadRecordChunks(
    File* file, size_t record_size, uint64_t count, size_t chunk_records,
    const std::function<Status(uint64_t first, const uint8_t* records, size_t n)>& each) {
  // No larger than the records read, and not filled first.
  const auto most = static_cast<size_t>(
      std::max<uint64_t>(std::min<uint64_t>(std::max<size_t>(chunk_records, 1), count), 1));
  const auto buf = std::make_unique_for_overwrite<uint8_t[]>(most * record_size);
  for (uint64_t done = 0; done < count;) {
    // For count 10 and chunk_records 4 the chunks hold 4, 4 and 2 records, with first at 0, 4 and
    // 8.
    const auto n = static_cast<size_t>(std::min<uint64_t>(most, count - done));
    size_t got = 0;
    ORVA_RETURN_IF_ERROR(file->Read(buf.get(), n * record_size, &got));
    if (got != n * record_size) {
      return Status::Runtime(rte::kReadCutShort, "read cut short", file->path())
          .WithReason("it became shorter during the run");
    }
    ORVA_RETURN_IF_ERROR(each(done, buf.get(), n));
    done += n;
  }
  return file->Seek(0);
}

Status OpenRecordReader(Env* env, const std::string& path, size_t record_size,
                        size_t buffer_records,
                        std::unique_ptr<RecordReader>* reader, bool* opened,
                        Status* why_not) {
  *opened = false;
  std::unique_ptr<File> file;
  Status s = env->OpenReadWrite(path, &file);
  // The open's own refusals come as ReadOnly; access denied as a run-time
  // error comes from finding the name, in a directory that this user may
  // not enter or list. That keeps the file from being read as surely as
  // its own permissions would.
  if (s.kind() == Status::Kind::kRuntime && s.number() == rte::kAccessDenied) {
    s = Status::ReadOnly(s.what(), path).WithReason(s.reason());
  }
  if (s.IsUnopenable()) {
    if (why_not) *why_not = s;
    return Status::OK();
  }
  // A busy file is not of the unopenable kinds, so it is returned here as a failure and does not
  // pass for absent.
  ORVA_RETURN_IF_ERROR(s);
  *reader = std::make_unique<RecordReader>(std::move(file), record_size,
                                           buffer_records);
  ORVA_RETURN_IF_ERROR((*reader)->Init());
  *opened = true;
  return Status::OK();
}

bool NoteUnopenable(Env* env, const Status& why_not) {
  if (why_not.ok() || why_not.IsNotFound()) return false;
  NoteLinuxSide(env, why_not);
  return true;
}

RecordWriter::RecordWriter(std::unique_ptr<File> file, size_t record_size,
                           size_t buffer_records)
    : file_(std::move(file)), record_size_(record_size) {
  buffer_.reserve(record_size * std::max<size_t>(buffer_records, 1));
}

Status RecordWriter::Append(const uint8_t* src) {
  // The reserved capacity is the flush limit. It holds at least one record, so the insert below
  // never has to grow the buffer.
  if (buffer_.size() + record_size_ > buffer_.capacity()) {
    ORVA_RETURN_IF_ERROR(Flush());
  }
  buffer_.insert(buffer_.end(), src, src + record_size_);
  ++records_;
  return Status::OK();
}

Status RecordWriter::Flush() {
  if (buffer_.empty()) return Status::OK();
  Status s = file_->Write(buffer_.data(), buffer_.size());
  // Emptied even when the write failed, so a later Flush does not write these bytes again.
  buffer_.clear();
  return s;
}

Status RecordWriter::Sync() {
  ORVA_RETURN_IF_ERROR(Flush());
  return file_->Sync();
}

Status RecordWriter::Close() {
  ORVA_RETURN_IF_ERROR(Flush());
  return file_->Close();
}

}  // namespace orva
