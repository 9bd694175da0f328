// The journal of one purge run (ORVAnn.JNL beside the data file). It holds
// the run's whole plan before anything visible changes: one entry per record
// of the old data file, and one entry per attachment rename, in the order of
// the run. A commit trailer with the sizes and CRCs of the old and the new
// data file and a checksum over everything marks the journal complete; a
// journal without a valid trailer was torn before any rename was made.
//
// Layout, all words little-endian:
//   header   16 bytes: "ORVAJNL1", the state byte (0 = going forward,
//            'U' = being undone), seven zero bytes;
//   entries  8 bytes each: kind ('D' deleted record, 'L' live record,
//            'T' .txt rename, 'B' .bin rename), a zero byte, the old number
//            and the new number (16 bits each), two zero bytes;
//   trailer  32 bytes: "CMIT", the entry count, old size, old CRC, new size,
//            new CRC, the CRC of the entries, and the CRC of the trailer's
//            first 28 bytes.
// The state byte lies outside every checksum, so that it can be set in
// place when a run has to be undone.
#ifndef ORVA_PURGE_JOURNAL_H_
#define ORVA_PURGE_JOURNAL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/env.h"
#include "common/record_file.h"

namespace orva::purge {

struct JournalEntry {
  static constexpr char kDeleted = 'D';
  static constexpr char kLive = 'L';
  static constexpr char kTxt = 'T';
  static constexpr char kBin = 'B';

  char kind = 0;
  uint16_t old_number = 0;
  uint16_t new_number = 0;

  bool is_rename() const { return kind == kTxt || kind == kBin; }
};

// Facts of the two data files.
struct DataFacts {
  uint32_t old_size = 0;
  uint32_t old_crc = 0;
  uint32_t new_size = 0;
  uint32_t new_crc = 0;
};

constexpr uint8_t kStateForward = 0;
constexpr uint8_t kStateUndoing = 'U';

// Writes a journal sequentially.
class JournalWriter {
 public:
  // Creates the file (header included).
  static Status Create(Env* env, const std::string& path,
                       std::unique_ptr<JournalWriter>* writer);

  Status Append(const JournalEntry& entry);
  // Writes the trailer, forces the file to stable storage and closes it.
  Status Commit(const DataFacts& facts);
  // Closes without a trailer (the journal stays uncommitted).
  void Abandon();

 private:
  explicit JournalWriter(std::unique_ptr<File> file);

  RecordWriter out_;
  uint32_t entries_ = 0;
  uint32_t body_crc_ = 0;
  bool closed_ = false;
};

// Reads a journal, by entry index, forwards or backwards.
class JournalReader {
 public:
  // Opens and checks the journal. *committed is false for a journal without
  // a valid trailer (*reader is then left empty). *damaged, when given, is
  // set for a journal whose trailer was written whole but whose checksums
  // no longer agree: it was committed, and its renames may have begun.
  static Status Open(Env* env, const std::string& path,
                     std::unique_ptr<JournalReader>* reader, bool* committed,
                     bool* damaged = nullptr);

  uint32_t size() const { return count_; }
  uint8_t state() const { return state_; }
  const DataFacts& facts() const { return facts_; }

  Status Entry(uint32_t index, JournalEntry* entry);
  // Sets the state byte to "being undone" and forces it to stable storage.
  Status MarkUndoing();
  Status Close();

 private:
  JournalReader() = default;

  std::unique_ptr<File> file_;
  uint32_t count_ = 0;
  uint8_t state_ = kStateForward;
  DataFacts facts_;
  std::vector<uint8_t> block_;
  uint32_t block_first_ = 0;  // index of the first entry in block_
  uint32_t block_count_ = 0;  // entries in block_
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_JOURNAL_H_
