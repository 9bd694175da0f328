// Another program that has a file open, as a host's program has its data
// file: sleep, with the file as its standard input, for as long as the
// object lives.
#ifndef ORVA_TESTS_SUPPORT_HELD_OPEN_H_
#define ORVA_TESTS_SUPPORT_HELD_OPEN_H_

#include <sys/types.h>

#include <string>

namespace orva::testing {

class HeldOpen {
 public:
  // Returns once the program holds `path` open (or could not).
  explicit HeldOpen(const std::string& path);
  // Kills and reaps it.
  ~HeldOpen();
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

  // Its process id while it holds the file; -1 when it never did.
  pid_t pid() const { return holds_ ? pid_ : -1; }

 private:
  pid_t pid_ = -1;
  bool holds_ = false;
};

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_HELD_OPEN_H_
