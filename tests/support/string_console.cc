/*
 * Replays input_ line by line from pos_ and appends what is written to output_; neither call
 * reports a failure.
 */
#include "tests/support/string_console.h"

namespace orva::testing {

Status StringConsole::Write(std::string_view bytes) {
  output_.append(bytes);
  return Status::OK();
}

Status StringConsole::ReadLine(size_t max_bytes, std::string* answer) {
  answer->clear();
  ++reads_;
  size_t end = input_.find('\n', pos_);
  // The end is flagged together with an unterminated last line: "a\nb" yields "a", then "b" with
  // at_end_ already true.
  at_end_ = end == std::string::npos;
  if (pos_ >= input_.size()) return Status::OK();
  std::string line = input_.substr(
      pos_, end == std::string::npos ? std::string::npos : end - pos_);
  pos_ = end == std::string::npos ? input_.size() : end + 1;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // pos_ is already past the whole line, so the bytes cut here are dropped.
  if (line.size() > max_bytes) line.resize(max_bytes);
  *answer = std::move(line);
  return Status::OK();
}

}  // namespace orva::testing
