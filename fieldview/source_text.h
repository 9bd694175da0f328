// The physical lines of a definition source, read from memory or streamed
// from a file in bounded chunks.
//
// A carriage return ends a line, and a line feed directly after it belongs
// to that line end; a line feed anywhere else is an ordinary byte. The text
// ends at its last byte or at the first Ctrl-Z. Only the first 80 bytes of a
// physical line are kept; the rest of it, up to its line end, is skipped, so
// a long line is read in constant memory. A file is read up to a bound at
// most, so that one that grows while it is read cannot keep the reader.
#ifndef ORVA_FIELDVIEW_SOURCE_TEXT_H_
#define ORVA_FIELDVIEW_SOURCE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/env.h"

namespace orva::fieldview {

class SourceText {
 public:
  static constexpr size_t kLineBytes = 80;
  static constexpr uint8_t kCtrlZ = 0x1A;

  // The bytes must outlive the reader.
  explicit SourceText(std::string_view bytes);
  // Streams the file (not owned) from its current position; the text ends
  // after `limit` bytes of it at the latest.
  explicit SourceText(File* file, size_t chunk_bytes = 4096,
                      uint64_t limit = UINT64_MAX);

  // *at_end is true when no byte is left or the next byte is Ctrl-Z.
  Status AtEnd(bool* at_end);
  // Reads the next physical line (the first 80 bytes of it, no line end).
  // At the end of the text the line is empty.
  Status ReadLine(std::string* line);
  // True once `limit` bytes of the file were read: whatever followed them
  // was left unread.
  bool at_limit() const { return read_ >= limit_; }

 private:
  // Makes at least one unread byte available unless the text is used up.
  Status Fill(bool* have);

  File* file_ = nullptr;
  std::vector<uint8_t> chunk_;
  std::string_view data_;  // the text in memory, or the current chunk
  size_t pos_ = 0;         // next unread byte of data_
  bool file_done_ = false;
  uint64_t limit_ = UINT64_MAX;
  uint64_t read_ = 0;      // bytes read from the file
};

}  // namespace orva::fieldview

#endif  // ORVA_FIELDVIEW_SOURCE_TEXT_H_
