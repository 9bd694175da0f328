/*
 * Runs RecordReader, ReadRecordChunks and RecordWriter over 7-byte records in a temporary
 * directory and compares the bytes that come back with a known pattern. A reader or writer takes
 * ownership of the File it is given, while ReadRecordChunks only borrows one, so the test can go
 * on using it. Buffer and chunk sizes vary around the record count to move the refill boundaries.
 * The last test puts a FaultEnv in front of the same environment, so that read and write errors
 * can be followed up to the caller.
 */
#include "common/record_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/env_posix.h"
#include "tests/support/fault_env.h"
#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"

namespace orva {
namespace {

using testing::FaultEnv;
using testing::Op;
using testing::ReadHostFile;
using testing::TempDir;
using testing::WriteHostFile;

// Records of 7 bytes whose bytes tell record and position apart.
std::string Records(int count, size_t extra = 0) {
  std::string out;
  for (int r = 0; r < count; ++r) {
    // The high four bits hold the record and the low four the position: byte 6 of record 9 is
    // 0x96. From 17 records on the pattern would repeat.
    for (int i = 0; i < 7; ++i) out.push_back(static_cast<char>(r * 16 + i));
  }
  return out + std::string(extra, 'z');
}

class RecordFileTest : public ::testing::Test {
 protected:
  // Replaces f.dat on each call. The checks are EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  std::unique_ptr<RecordReader> Open(const std::string& bytes,
                                     size_t buffer_records) {
    WriteHostFile(dir_.Sub("f.dat"), bytes);
    std::unique_ptr<File> f;
    EXPECT_TRUE(env_->OpenReadWrite(dir_.Sub("f.dat"), &f).ok());
    auto r = std::make_unique<RecordReader>(std::move(f), 7, buffer_records);
    EXPECT_TRUE(r->Init().ok());
    return r;
  }

  TempDir dir_;
  std::unique_ptr<Env> env_ = NewPosixEnv();
};

TEST_F(RecordFileTest, ReadsWholeRecordsUntilTheEnd) {
  // Buffers smaller than, equal to and larger than the file.
  for (size_t buffer : {1u, 3u, 10u, 64u}) {
    SCOPED_TRACE(buffer);
    auto r = Open(Records(10), buffer);
    std::string got;
    // AtEnd must turn true right after the tenth record; one step later, the extra Read would fail
    // the ASSERT.
    while (!r->AtEnd()) {
      uint8_t rec[7];
      ASSERT_TRUE(r->Read(rec).ok());
      got.append(reinterpret_cast<char*>(rec), 7);
    }
    EXPECT_EQ(got, Records(10));
    EXPECT_EQ(r->position(), 70u);
    EXPECT_TRUE(r->Close().ok());
  }
}

TEST_F(RecordFileTest, ATrailingPieceMakesTheNextReadFail) {
  for (size_t buffer : {1u, 2u, 64u}) {
    SCOPED_TRACE(buffer);
    auto r = Open(Records(2, 3), buffer);
    uint8_t rec[7];
    ASSERT_TRUE(r->Read(rec).ok());
    ASSERT_TRUE(r->Read(rec).ok());
    // Leftover bytes do not count as the end, so a loop on AtEnd meets the error instead of
    // silently dropping the piece.
    EXPECT_FALSE(r->AtEnd());  // 14 of 17 bytes
    Status s = r->Read(rec);
    EXPECT_EQ(s.kind(), Status::Kind::kRuntime);
    EXPECT_EQ(s.number(), 100);
    EXPECT_EQ(s.path(), dir_.Sub("f.dat"));
  }
  auto empty = Open("", 64);
  EXPECT_TRUE(empty->AtEnd());
  uint8_t rec[7];
  EXPECT_EQ(empty->Read(rec).number(), 100);  // reading past the end
}

// Chunks of every size hand each record once, in order, with its index,
// and leave the file at its start; a file shorter than the records asked
// for is run-time error 100.
TEST_F(RecordFileTest, ChunksHandEveryRecordAndGoBackToTheStart) {
  WriteHostFile(dir_.Sub("f.dat"), Records(10));
  for (size_t chunk : {0u, 1u, 3u, 10u, 64u}) {
    SCOPED_TRACE(chunk);
    std::unique_ptr<File> f;
    ASSERT_TRUE(env_->OpenRead(dir_.Sub("f.dat"), &f).ok());
    std::string got;
    // Sum of the counts so far: calls of 3, 3, 3 and 1 records must come with first = 0, 3, 6 and
    // 9, so a gap or repeat shows.
    uint64_t next = 0;
    ASSERT_TRUE(ReadRecordChunks(f.get(), 7, 10, chunk,
                                 [&](uint64_t first, const uint8_t* recs, size_t n) {
                                   EXPECT_EQ(first, next);
                                   next += n;
                                   got.append(reinterpret_cast<const char*>(recs), n * 7);
                                   return Status::OK();
                                 })
                    .ok());
    EXPECT_EQ(got, Records(10));
    // Differs from the expected 0, so a read that stores nothing is noticed.
    uint8_t byte = 0xff;
    size_t read = 0;
    ASSERT_TRUE(f->Read(&byte, 1, &read).ok());
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(byte, 0);  // the first byte again

    ASSERT_TRUE(f->Seek(0).ok());
    // 11 records need 77 bytes and the file has 70. The callback returns OK, so the error comes
    // from ReadRecordChunks itself.
    Status s = ReadRecordChunks(f.get(), 7, 11, chunk,
                                [](uint64_t, const uint8_t*, size_t) { return Status::OK(); });
    EXPECT_EQ(s.kind(), Status::Kind::kRuntime);
    EXPECT_EQ(s.number(), 100);
    EXPECT_EQ(s.path(), dir_.Sub("f.dat"));
  }
}

TEST_F(RecordFileTest, WriterAppendsInOrder) {
  std::unique_ptr<File> f;
  ASSERT_TRUE(env_->Create(dir_.Sub("out.dat"), &f).ok());
  // 8 is no multiple of 3, so the last records do not fill a buffer and Sync has to write them
  // out.
  RecordWriter w(std::move(f), 7, 3);
  std::string all = Records(8);
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(
        w.Append(reinterpret_cast<const uint8_t*>(all.data()) + 7 * i).ok());
  }
  EXPECT_EQ(w.records_written(), 8u);
  ASSERT_TRUE(w.Sync().ok());
  EXPECT_EQ(ReadHostFile(dir_.Sub("out.dat")), all);
  // Closing after Sync must not write the same records again.
  ASSERT_TRUE(w.Close().ok());
  EXPECT_EQ(ReadHostFile(dir_.Sub("out.dat")), all);
}

TEST_F(RecordFileTest, FailuresOfTheFileComeBack) {
  WriteHostFile(dir_.Sub("f.dat"), Records(4));
  FaultEnv fault(env_.get());
  const Status injected = Status::Runtime(101, "disk full", "f.dat");
  fault.FailAt(Op::kRead, 1, Status::Runtime(162, "read fault", "f.dat"));
  fault.FailAt(Op::kWrite, 1, injected);

  std::unique_ptr<File> f;
  ASSERT_TRUE(fault.OpenReadWrite(dir_.Sub("f.dat"), &f).ok());
  RecordReader r(std::move(f), 7);
  // Init succeeds although a read fault is set; the fault appears at the first Read.
  ASSERT_TRUE(r.Init().ok());
  uint8_t rec[7];
  EXPECT_EQ(r.Read(rec).number(), 162);

  ASSERT_TRUE(fault.Create(dir_.Sub("out.dat"), &f).ok());
  RecordWriter w(std::move(f), 7);
  ASSERT_TRUE(w.Append(rec).ok());  // buffered
  // Close writes the buffered record, so its status is the first to show the write error and
  // callers must check it.
  EXPECT_EQ(w.Close().number(), 101);
}

}  // namespace
}  // namespace orva
