// bench_listing: what a directory's listing (common/dir_listing.h) costs
// in memory and time, in this process, for COUNT names of three kinds: the
// benchmark host's other files (M0000000.MSG), spellings of one name that
// differ only in the case of their letters, and as many names of the same
// length that differ in their letters.
//
//   bench_listing COUNT
//
// Prints one Markdown table row per kind: the heap the listing holds
// (glibc's count of bytes in use, before and after), and the milliseconds
// to add every name as a directory read does, to find each in its own
// spelling and in one that is not held (the last letter small), and to
// remove them all in byte order, so that each removal takes the spelling
// that lookups prefer.
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/case_names.h"
#include "common/dir_listing.h"

namespace {

double Now() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

size_t HeapInUse() { return mallinfo2().uordblks; }

void Row(const char* kind, const std::vector<std::string>& names) {
  std::vector<std::string> absent = names;
  for (std::string& n : absent) n.back() = static_cast<char>(n.back() - 'A' + 'a');
  std::vector<std::string> in_order = names;
  std::sort(in_order.begin(), in_order.end());

  const size_t before = HeapInUse();
  const double t0 = Now();
  auto* listing = new orva::DirListing;
  for (const std::string& n : names) listing->Add(n, orva::EntryType::kRegular);
  const double t1 = Now();
  const size_t held = HeapInUse() - before;
  size_t found = 0;
  std::string on_disk;
  for (const std::string& n : names) found += listing->Find(n, &on_disk) ? 1 : 0;
  for (const std::string& n : names) found += listing->HasExact(n) ? 1 : 0;
  const double t2 = Now();
  for (const std::string& n : absent) found += listing->Find(n, &on_disk) ? 1 : 0;
  const double t3 = Now();
  for (const std::string& n : in_order) listing->Remove(n);
  const double t4 = Now();
  if (found != 3 * names.size() || listing->size() != 0) {
    std::fprintf(stderr, "bench_listing: %s: the listing lost names\n", kind);
    std::exit(1);
  }
  delete listing;
  std::printf("| %zu | %s | %zu | %.1f | %.1f | %.1f | %.1f |\n", names.size(), kind, held,
              t1 - t0, t2 - t1, t3 - t2, t4 - t3);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned long count = argc == 2 ? std::strtoul(argv[1], nullptr, 10) : 0;
  if (count == 0 || count > orva::bench::kMaxCaseNames) {
    std::fprintf(stderr, "usage: bench_listing COUNT (1 to %u)\n", orva::bench::kMaxCaseNames);
    return 2;
  }
  std::vector<std::string> host, same, different;
  char buf[16];
  for (uint32_t i = 0; i < count; ++i) {
    std::snprintf(buf, sizeof buf, "M%07u.MSG", i);
    host.push_back(buf);
    same.push_back(orva::bench::CaseName(i, true));
    different.push_back(orva::bench::CaseName(i, false));
  }
  Row("M0000000.MSG and so on", host);
  Row("different names", different);
  Row("letter cases of one name", same);
  return 0;
}
