// The host builder for tests: a wrong description fails the current test.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_builder.h"

namespace orva::testing {

bool BuildHost(const std::string& description, const std::string& outdir) {
  std::string error;
  if (!BuildHostFromText(description, outdir, &error)) {
    ADD_FAILURE() << "host description: " << error;
    return false;
  }
  return true;
}

}  // namespace orva::testing
