// mkhost: writes a sample host directory from a readable description.
#include <cstdio>

int main(int argc, char** /*argv*/) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkhost DESCRIPTION OUTDIR\n");
    return 2;
  }
  return 0;
}
