// Property checks of the fuzz harnesses. A broken property prints what was
// expected and aborts, which libFuzzer and the corpus driver both report
// with the input that caused it.
#ifndef ORVA_FUZZ_FUZZ_CHECK_H_
#define ORVA_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                              \
  do {                                                                \
    if (!(cond)) {                                                    \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, \
                   __LINE__, #cond);                                  \
      std::abort();                                                   \
    }                                                                 \
  } while (0)

#endif  // ORVA_FUZZ_FUZZ_CHECK_H_
