// Fixed-size records read and written whole. The end of a file is reached
// when the position, counted in bytes, reaches its size (taken when the file
// is opened), so a trailing piece shorter than a record makes the next read
// fail with run-time error 100.
#ifndef ORVA_COMMON_RECORD_FILE_H_
#define ORVA_COMMON_RECORD_FILE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/env.h"

namespace orva {

class RecordReader {
 public:
  // Takes the file over; record_size is at least 1.
  RecordReader(std::unique_ptr<File> file, size_t record_size,
               size_t buffer_records = 64);

  // Reads the size of the file; call once before anything else.
  Status Init();

  bool AtEnd() const { return position_ >= size_; }
  uint64_t position() const { return position_; }
  uint64_t size() const { return size_; }
  const std::string& path() const { return file_->path(); }

  // Reads the next record whole into dst (record_size bytes).
  Status Read(uint8_t* dst);

  Status Close() { return file_->Close(); }
  File* file() { return file_.get(); }
  // Hands the file back, open, for a caller that goes on using it.
  std::unique_ptr<File> Release() { return std::move(file_); }

 private:
  std::unique_ptr<File> file_;
  size_t record_size_;
  std::vector<uint8_t> buffer_;
  size_t buffered_ = 0;  // valid bytes in buffer_
  size_t next_ = 0;      // next unread byte in buffer_
  uint64_t position_ = 0;
  uint64_t size_ = 0;
};

// Reads the next `count` records of `file`, `record_size` bytes each, up to
// `chunk_records` at a time, and hands each chunk to `each`: the index of
// its first record (from 0), its bytes and how many records they hold. Then
// goes back to the file's start, where its callers read it again. A file
// that ends before them became shorter during the run: run-time error 100.
Status ReadRecordChunks(
    File* file, size_t record_size, uint64_t count, size_t chunk_records,
    const std::function<Status(uint64_t first, const uint8_t* records, size_t n)>& each);

// Opens a record file for reading and writing, as the start-ups open every
// record file they read. *opened is false when the file cannot be opened so
// (absent, read-only, not a regular file, or behind a directory that this
// user may not enter or list), which the callers treat as absent (*why_not,
// when given, then says why); any other failure is returned.
Status OpenRecordReader(Env* env, const std::string& path, size_t record_size,
                        size_t buffer_records,
                        std::unique_ptr<RecordReader>* reader, bool* opened,
                        Status* why_not = nullptr);

// For a start-up file that counts as absent when it cannot be opened: one
// that is there all the same (why_not is no NotFound) is told in a note
// beside the console with its Linux path and the reason, so that it does
// not pass for a missing file or a typing error. True when it was told.
bool NoteUnopenable(Env* env, const Status& why_not);

class RecordWriter {
 public:
  RecordWriter(std::unique_ptr<File> file, size_t record_size,
               size_t buffer_records = 64);

  // Appends one record (record_size bytes).
  Status Append(const uint8_t* src);
  // Writes out what is buffered.
  Status Flush();
  // Flushes and forces the file to stable storage.
  Status Sync();
  // Flushes and closes.
  Status Close();

  uint64_t records_written() const { return records_; }
  const std::string& path() const { return file_->path(); }
  File* file() { return file_.get(); }

 private:
  std::unique_ptr<File> file_;
  size_t record_size_;
  std::vector<uint8_t> buffer_;
  uint64_t records_ = 0;
};

}  // namespace orva

#endif  // ORVA_COMMON_RECORD_FILE_H_
