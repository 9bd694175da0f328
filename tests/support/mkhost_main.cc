// mkhost: writes a sample host directory from a readable description.
//
//   mkhost DESCRIPTION OUTDIR
//
// OUTDIR stands for the root of the drive (run the programs with
// ORVA_DRIVE_C=OUTDIR). The description format is documented in
// tests/support/host_builder.cc and at the top of sample/demo.host.
#include <cstdio>
#include <string>

#include "tests/support/host_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkhost DESCRIPTION OUTDIR\n");
    return 2;
  }
  std::string error;
  if (!orva::testing::BuildHostFromFile(argv[1], argv[2], &error)) {
    std::fprintf(stderr, "mkhost: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
