// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
#ifndef ORVA_TESTS_SUPPORT_TEMP_DIR_H_
#define ORVA_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

namespace orva::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute host path, without a final "/".
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_TEMP_DIR_H_
