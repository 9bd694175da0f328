// A FileState as the platform tests write it in their tables.
#ifndef ORVA_TESTS_SUPPORT_FILE_STATE_NAME_H_
#define ORVA_TESTS_SUPPORT_FILE_STATE_NAME_H_

#include "common/env.h"

namespace orva::testing {

inline const char* StateName(FileState state) {
  switch (state) {
    case FileState::kAbsent:
      return "absent";
    case FileState::kPresent:
      return "present";
    case FileState::kReadOnly:
      return "read-only";
    case FileState::kNotRegular:
      return "not regular";
  }
  return "?";
}

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_FILE_STATE_NAME_H_
