#include "common/posix_console.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/console_controls.h"

namespace orva {

namespace {

// Standard input and output. Output is buffered and pushed out before every
// read, on Flush, and whenever a few kilobytes have collected. A failed
// write of standard output breaks the console for good: what could not be
// written is lost, so nothing after it is written either.
//
// Standard output and standard error that are terminals get no C0 control
// but the line end, and no DEL (console_controls.h), whatever the text.
// A CR LF counts as a line end where it comes in one Write (CSV data).
class PosixConsole final : public Console {
 public:
  ~PosixConsole() override { Flush().IgnoreError(); }

  Status Write(std::string_view bytes) override {
    if (!failed_.ok()) return failed_;
    if (output_terminal_) {
      out_ += EscapeControls(bytes, ControlText::kBytes, LineEnds::kKept);
    } else {
      out_.append(bytes);
    }
    if (out_.size() >= 8192) return Flush();
    return Status::OK();
  }

  Status Flush() override {
    if (!failed_.ok()) return failed_;
    size_t done = 0;
    while (done < out_.size()) {
      ssize_t w = ::write(1, out_.data() + done, out_.size() - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        out_.clear();
        failed_ = Status::Runtime(
            rte::kWriteFailed,
            std::string("write failed (") + std::strerror(err) + ")",
            "standard output");
        return failed_;
      }
      done += static_cast<size_t>(w);
    }
    out_.clear();
    return Status::OK();
  }

  Status ReadLine(size_t max_bytes, std::string* answer) override {
    ORVA_RETURN_IF_ERROR(Flush());
    answer->clear();
    // Keep one byte beyond the answer, so a CR right before the LF of a
    // line that fits is recognised and dropped.
    std::string kept;
    for (;;) {
      if (pos_ == len_) {
        if (eof_) break;
        ssize_t r = ::read(0, buf_, sizeof buf_);
        if (r < 0) {
          if (errno == EINTR) continue;
          int err = errno;
          if (err == EBADF) {
            // No standard input at all: as at its end, the answers are
            // empty, which ends every dialogue without doing anything.
            eof_ = true;
            break;
          }
          return Status::Runtime(
              rte::kReadCutShort,
              std::string("read failed (") + std::strerror(err) + ")",
              "standard input");
        }
        if (r == 0) {
          eof_ = true;
          break;
        }
        pos_ = 0;
        len_ = static_cast<size_t>(r);
      }
      char c = buf_[pos_++];
      if (c == '\n') break;
      if (kept.size() <= max_bytes) kept.push_back(c);
    }
    if (kept.size() <= max_bytes && !kept.empty() && kept.back() == '\r') {
      kept.pop_back();
    }
    if (kept.size() > max_bytes) kept.resize(max_bytes);
    *answer = std::move(kept);
    return Status::OK();
  }

  // The input ends only where a read finds no more bytes, which ends the
  // line being read; every later read meets the end at once.
  bool AtEndOfInput() const override { return eof_; }

  void Note(std::string_view text) override {
    std::string line = program_invocation_short_name;
    line += ": ";
    if (notes_terminal_) {
      line += EscapeControls(text, ControlText::kBytes, LineEnds::kEscaped);
    } else {
      line += text;
    }
    line += '\n';
    ssize_t ignored = ::write(2, line.data(), line.size());
    (void)ignored;
  }

 private:
  const bool output_terminal_ = ::isatty(1) == 1;
  const bool notes_terminal_ = ::isatty(2) == 1;
  std::string out_;
  Status failed_;  // the write failure that broke the console, if any
  char buf_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
};

}  // namespace

std::unique_ptr<Console> NewPosixConsole() {
  return std::make_unique<PosixConsole>();
}

}  // namespace orva
