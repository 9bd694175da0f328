// The sample-host builder: a readable text description in, a host directory
// out (catalogue, field tables, definition sources, data files, attachments,
// leftovers and the host configuration files). Tests, the demo and the
// benchmarks build every host this way; no binary fixture is stored.
//
// The description format is documented at the top of sample/demo.host and
// in host_builder.cc. In short: one directive per line, "#" starts a
// comment, texts are UTF-8 and are written as Shift-JIS (CP932); inside a
// quoted text \xNN stands for the raw byte NN.
//
//   mes C:\BBS\                      directory of orva.cfg and the *.cfg
//   txt C:\BBS\                      BBSTXT; BSTAT.CFG goes to <txt>txt\ .
//   define / channel ... / item ... / board ... / fboard ... / bstat / sleep
//   database title="..." short=NEWS dir="C:\DB1\" number=12
//     field "氏名" S20 TRUE EQ
//     def auto          (or def ... end with the source lines)
//     records 200 every=2 body="記事 {n}"
//     attach 3 txt "text"
//
// The output directory stands for the root of the drive: run the programs
// with ORVA_DRIVE_C (or the letter used) set to it.
#ifndef ORVA_TESTS_SUPPORT_HOST_BUILDER_H_
#define ORVA_TESTS_SUPPORT_HOST_BUILDER_H_

#include <string>

namespace orva::testing {

// Writes the host that `description` describes into `outdir` (created when
// missing; files of the same names are replaced). False with a message
// "line N: ..." in *error when the description is wrong; nothing is written
// then.
bool BuildHostFromText(const std::string& description,
                       const std::string& outdir, std::string* error);

// The same for a description file.
bool BuildHostFromFile(const std::string& description_path,
                       const std::string& outdir, std::string* error);

// For tests: builds the host or fails the current test with the message.
// Returns whether it was built. Defined with the GoogleTest support
// (build_host.cc); the rest of the builder needs no test framework.
bool BuildHost(const std::string& description, const std::string& outdir);

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_HOST_BUILDER_H_
