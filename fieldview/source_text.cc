#include "fieldview/source_text.h"

#include <algorithm>

namespace orva::fieldview {

SourceText::SourceText(std::string_view bytes) : data_(bytes) {}

SourceText::SourceText(File* file, size_t chunk_bytes, uint64_t limit)
    : file_(file), chunk_(chunk_bytes < 1 ? 1 : chunk_bytes), limit_(limit) {}

Status SourceText::Fill(bool* have) {
  while (pos_ >= data_.size()) {
    if (file_ == nullptr || file_done_) {
      *have = false;
      return Status::OK();
    }
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(chunk_.size(), limit_ - read_));
    size_t got = 0;
    if (want > 0) ORVA_RETURN_IF_ERROR(file_->Read(chunk_.data(), want, &got));
    read_ += got;
    if (got < want || read_ >= limit_) file_done_ = true;
    data_ = std::string_view(reinterpret_cast<const char*>(chunk_.data()), got);
    pos_ = 0;
  }
  *have = true;
  return Status::OK();
}

Status SourceText::AtEnd(bool* at_end) {
  bool have = false;
  ORVA_RETURN_IF_ERROR(Fill(&have));
  *at_end = !have || static_cast<uint8_t>(data_[pos_]) == kCtrlZ;
  return Status::OK();
}

Status SourceText::ReadLine(std::string* line) {
  line->clear();
  for (;;) {
    bool have = false;
    ORVA_RETURN_IF_ERROR(Fill(&have));
    if (!have) return Status::OK();
    // The run of ordinary bytes up to a CR or a Ctrl-Z in this chunk; only
    // what fits into the first 80 bytes is kept.
    size_t end = pos_;
    while (end < data_.size() && data_[end] != '\r' &&
           static_cast<uint8_t>(data_[end]) != kCtrlZ) {
      ++end;
    }
    size_t room = kLineBytes - line->size();
    line->append(data_.substr(pos_, std::min(room, end - pos_)));
    pos_ = end;
    if (end == data_.size()) continue;
    // A Ctrl-Z is the end of the text; it stays unread, so the text stays
    // at its end.
    if (static_cast<uint8_t>(data_[pos_]) == kCtrlZ) return Status::OK();
    ++pos_;  // the CR, and a LF right after it
    ORVA_RETURN_IF_ERROR(Fill(&have));
    if (have && data_[pos_] == '\n') ++pos_;
    return Status::OK();
  }
}

}  // namespace orva::fieldview
