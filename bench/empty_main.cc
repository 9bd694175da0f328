// bench_empty: a C++ program that does nothing, so the instructions that
// every program spends in the loader and the runtime's start-up can be told
// apart from the program's own.
#include <string>

int main() {
  std::string s("x");
  return s.size() == 1 ? 0 : 1;
}
