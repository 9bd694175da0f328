// Outcome of an operation. Routines return a Status instead of throwing.
//
// Besides success there are three kinds of failure:
//  - the "cannot be opened" kinds (not found, read-only, not a regular file),
//    which the programs often test and handle themselves;
//  - run-time errors, which end the program with one line
//    "Runtime error N: what: path" and exit code N;
//  - stops, which end the program with a message of the program's own
//    (for example a missing configuration file) and a given exit code.
// Any failure that reaches a program's main routine ends the program with
// ConsoleText() on standard output and exit_code() as the exit code.
#ifndef ORVA_COMMON_STATUS_H_
#define ORVA_COMMON_STATUS_H_

#include <string>
#include <string_view>

namespace orva {

// Run-time error numbers, as the DOS programs reported them.
namespace rte {
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kNotEnoughMemory = 8;
constexpr int kNotSameDevice = 17;
constexpr int kReadCutShort = 100;   // a record read past the end of a file
constexpr int kWriteFailed = 101;    // a write that could not be completed
constexpr int kWriteProtected = 150; // read-only file system
constexpr int kDeviceFault = 162;    // I/O error and anything not listed
}  // namespace rte

// Exit codes of the programs' own ends; a run-time error ends a program
// with its number instead.
inline constexpr int kExitNormal = 0;
// A stop: a start-up file missing or overfull, a refused purge, a journal
// that cannot be recovered from, a wrong definition source.
inline constexpr int kExitFailure = 1;
// A command line the program does not take: an unknown option, a missing
// value, a database that the catalogue does not hold (EX_USAGE of
// <sysexits.h>). No run-time error has this number.
inline constexpr int kExitUsage = 64;
// The start-up of purge could not get a memory block.
inline constexpr int kExitNoMemory = 254;

// A Status must be looked at: the compiler refuses a call whose outcome is
// dropped. Where a run means to go on whatever the outcome (cleaning up
// after a failure that is reported anyway), it says so with IgnoreError().
class [[nodiscard]] Status {
 public:
  enum class Kind {
    kOk,
    kNotFound,    // no such file (or directory on the way)
    kReadOnly,    // exists but cannot be opened for writing
    kNotRegular,  // a directory, FIFO, device, socket, or a bad link
    kBusy,        // locked by another process
    kRuntime,     // any other I/O failure
    kStop,        // a program-level stop with its own message
    kRefused,     // a request the program does not carry out, for a reason
                  // it tells in one line; the run still ends normally
  };

  Status() = default;
  static Status OK() { return Status(); }

  static Status NotFound(std::string_view what, std::string_view path,
                         int number = rte::kFileNotFound) {
    return Status(Kind::kNotFound, number, what, path);
  }
  static Status ReadOnly(std::string_view what, std::string_view path) {
    return Status(Kind::kReadOnly, rte::kAccessDenied, what, path);
  }
  static Status NotRegular(std::string_view what, std::string_view path) {
    return Status(Kind::kNotRegular, rte::kAccessDenied, what, path);
  }
  static Status Busy(std::string_view what, std::string_view path) {
    return Status(Kind::kBusy, rte::kAccessDenied, what, path);
  }
  static Status Runtime(int number, std::string_view what,
                        std::string_view path) {
    return Status(Kind::kRuntime, number, what, path);
  }
  // `text` is written exactly as given (it carries its own line ends).
  static Status Stop(int exit_code, std::string text) {
    Status s;
    s.kind_ = Kind::kStop;
    s.exit_code_ = exit_code;
    s.text_ = std::move(text);
    return s;
  }

  // `text` is the line that says why (with its line end). The program goes
  // on to its normal end and leaves with kExitFailure.
  static Status Refused(std::string text) {
    Status s;
    s.kind_ = Kind::kRefused;
    s.exit_code_ = kExitFailure;
    s.text_ = std::move(text);
    return s;
  }

  bool ok() const { return kind_ == Kind::kOk; }
  void IgnoreError() const {}
  Kind kind() const { return kind_; }
  bool IsNotFound() const { return kind_ == Kind::kNotFound; }
  bool IsReadOnly() const { return kind_ == Kind::kReadOnly; }
  bool IsNotRegular() const { return kind_ == Kind::kNotRegular; }
  bool IsBusy() const { return kind_ == Kind::kBusy; }
  bool IsStop() const { return kind_ == Kind::kStop; }
  bool IsRefused() const { return kind_ == Kind::kRefused; }
  // Absent, read-only or not a regular file: what the programs treat as
  // "the file cannot be opened" (as opposed to an I/O failure).
  bool IsUnopenable() const {
    return IsNotFound() || IsReadOnly() || IsNotRegular();
  }

  // The run-time error number: that of a run-time error, and the one a
  // file that cannot be opened ends a program with when nothing handles
  // it; 0 for the rest.
  int number() const { return number_; }
  // The exit code this status ends a program with: a run-time error's
  // number, a stop's own code, kExitFailure for a refusal; 0 when ok.
  int exit_code() const {
    return kind_ == Kind::kStop || kind_ == Kind::kRefused ? exit_code_ : number_;
  }
  const std::string& what() const { return what_; }
  const std::string& path() const { return path_; }
  // Why the system failed, in its words ("Permission denied"), for the note
  // that shows the operator the Linux side of a failure; for the kinds that
  // a file cannot be opened by, a plain reason of the kind when the
  // platform gave none; "" for the rest.
  std::string reason() const;
  // The same failure with the system's reason.
  Status WithReason(std::string reason) const {
    Status s = *this;
    s.reason_ = std::move(reason);
    return s;
  }
  // The same failure with `hint` after its reason in that note (a likely
  // cause the operator can act on); one without a path or a reason, and
  // success, are left as they are.
  Status WithHint(std::string_view hint) const {
    if (hint.empty() || path_.empty() || reason().empty()) return *this;
    return WithReason(reason() + std::string(hint));
  }
  // A stop or refusal with the path it is about and why, for that note.
  Status About(std::string path, std::string reason) const {
    Status s = *this;
    s.path_ = std::move(path);
    s.reason_ = std::move(reason);
    return s;
  }

  // The bytes a program writes when this status ends it, line end included.
  std::string ConsoleText() const;
  // Short form for test failure messages.
  std::string ToString() const;

 private:
  Status(Kind kind, int number, std::string_view what, std::string_view path)
      : kind_(kind), number_(number), what_(what), path_(path) {}

  Kind kind_ = Kind::kOk;
  int number_ = 0;
  int exit_code_ = 0;  // of a stop or a refusal
  std::string what_;
  std::string path_;
  std::string reason_;
  std::string text_;
};

}  // namespace orva

// Returns from the calling function when the expression fails.
#define ORVA_RETURN_IF_ERROR(expr)           \
  do {                                       \
    ::orva::Status orva_status_ = (expr);    \
    if (!orva_status_.ok()) return orva_status_; \
  } while (0)

#endif  // ORVA_COMMON_STATUS_H_
