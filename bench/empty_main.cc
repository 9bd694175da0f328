// bench_empty: a C++ program that does nothing but is linked to the C++
// runtime library like the real programs, so the instructions that every
// such program spends in the loader and the runtime's start-up can be told
// apart from the program's own.
#include <stdexcept>

int main(int argc, char**) {
  if (argc > 1000) throw std::runtime_error("unreachable");
  return 0;
}
