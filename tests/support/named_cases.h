// Case tables as parameterised tests. A case derives from NamedCase, and its
// name (letters, digits and "_") becomes the last part of its test name, so
// that one case runs alone with --gtest_filter='*/Suite.Test/Name' and the
// test lists show the name instead of the case's bytes.
#ifndef ORVA_TESTS_SUPPORT_NAMED_CASES_H_
#define ORVA_TESTS_SUPPORT_NAMED_CASES_H_

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>
#include <tuple>

namespace orva::testing {

struct NamedCase {
  const char* name;
};

// The name generator of INSTANTIATE_TEST_SUITE_P for such tables.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

// The name generator for two such tables combined (::testing::Combine):
// "First_Second", so that one platform or one case runs alone as well.
struct CaseNames {
  template <typename A, typename B>
  std::string operator()(
      const ::testing::TestParamInfo<std::tuple<A, B>>& info) const {
    return std::string(std::get<0>(info.param).name) + "_" +
           std::get<1>(info.param).name;
  }
};

// How GoogleTest prints a case.
template <typename Case>
  requires std::derived_from<Case, NamedCase>
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_NAMED_CASES_H_
