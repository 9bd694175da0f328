// A console that reads a fixed input text and collects all output, with the
// same line rules as the POSIX console.
#ifndef ORVA_TESTS_SUPPORT_STRING_CONSOLE_H_
#define ORVA_TESTS_SUPPORT_STRING_CONSOLE_H_

#include <string>

#include "common/env.h"

namespace orva::testing {

class StringConsole : public Console {
 public:
  explicit StringConsole(std::string input = "") : input_(std::move(input)) {}

  Status Write(std::string_view bytes) override;
  Status ReadLine(size_t max_bytes, std::string* answer) override;
  bool AtEndOfInput() const override { return at_end_; }
  Status Flush() override { return Status::OK(); }

  const std::string& output() const { return output_; }
  const std::string& input() const { return input_; }
  void set_input(std::string input) {
    input_ = std::move(input);
    pos_ = 0;
    at_end_ = false;
  }
  // Lines read so far.
  int reads() const { return reads_; }
  // The notes beside the dialogue, one a line.
  void Note(std::string_view text) override {
    notes_ += text;
    notes_ += '\n';
  }
  const std::string& notes() const { return notes_; }

 private:
  std::string input_;
  size_t pos_ = 0;
  int reads_ = 0;
  bool at_end_ = false;
  std::string output_;
  std::string notes_;
};

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_STRING_CONSOLE_H_
