// What the install rules give, relative to the prefix: the programs, their
// manual pages, and the operators' documents (README, copyright file,
// changelog); the developers' documents under doc/ are not installed.
#ifndef ORVA_TESTS_INSTALL_INSTALLED_FILES_H_
#define ORVA_TESTS_INSTALL_INSTALLED_FILES_H_

#include <set>
#include <string>

namespace orva::testing {

inline const std::set<std::string> kInstalled = {
    "bin/fieldview",
    "bin/purge",
    "share/doc/orva-tools/README.md",
    "share/doc/orva-tools/changelog.gz",
    "share/doc/orva-tools/copyright",
    "share/man/man1/fieldview.1.gz",
    "share/man/man1/purge.1.gz",
};

}  // namespace orva::testing

#endif  // ORVA_TESTS_INSTALL_INSTALLED_FILES_H_
