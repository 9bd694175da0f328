// A whole field display run in memory: any catalogue, any definition
// sources for databases 1 to 3 (or none, or no file under the name), and any
// typed lines. The run ends with exit code 0, 1 (a stop line before the
// banner, or a run that did not read the catalogue or any database, which
// a note says) or 100 (a broken catalogue record); it changes no file; and a
// whole run's console is prompts, limit lines, lists and layouts only,
// each layout one letter per byte in runs that start with a capital, with
// rulers where they belong and a totals line that adds up to 255.
//
// Input: options (bit 0: every catalogue record gets an empty directory,
// so the sources below are found), then for the catalogue and the three
// sources a 16-bit length (0xFFFF missing, 0xFFFE not a file) and the
// bytes; the rest is standard input.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/catalogue.h"
#include "common/records.h"
#include "common/selection_dialogue.h"
#include "fieldview/dialogue.h"
#include "fieldview/fieldview_main.h"
#include "fieldview/layout.h"
#include "fieldview/messages.h"
#include "fuzz/dialogue_oracle.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/memory_env.h"

namespace {

namespace fv = orva::fieldview;
using orva::fuzzing::Consume;

bool ConsumeNumber(std::string_view* s, long long* value) {
  size_t i = 0;
  bool negative = i < s->size() && (*s)[i] == '-';
  if (negative) ++i;
  size_t start = i;
  long long v = 0;
  while (i < s->size() && (*s)[i] >= '0' && (*s)[i] <= '9' && i - start < 12) {
    v = v * 10 + ((*s)[i] - '0');
    ++i;
  }
  if (i == start) return false;
  *value = negative ? -v : v;
  s->remove_prefix(i);
  return true;
}

// One layout: letters, rulers after every 80th letter, the short ruler and
// a line end after every 240th, then the totals.
void CheckLayout(std::string_view* out) {
  FUZZ_CHECK(Consume(out, "\n"));
  FUZZ_CHECK(Consume(out, fv::msg::kRuler));
  long long letters = 0;
  char field = 0;
  while (!out->empty() && out->front() != '\n') {
    char c = out->front();
    if (c >= 'A' && c <= 'Z') {
      FUZZ_CHECK(c == 'S' || c == 'I' || c == 'R' || c == 'L');
      field = static_cast<char>(c - 'A' + 'a');
    } else {
      FUZZ_CHECK(field != 0 && c == field);
    }
    out->remove_prefix(1);
    ++letters;
    if (letters % 240 == 0) {
      FUZZ_CHECK(Consume(out, fv::msg::kShortRuler));
      FUZZ_CHECK(Consume(out, "\n"));
      if (out->substr(0, 1) == "\n") break;  // the line end after the map
    } else if (letters % 80 == 0) {
      FUZZ_CHECK(Consume(out, fv::msg::kRuler));
    }
  }
  FUZZ_CHECK(Consume(out, "\n\n"));
  FUZZ_CHECK(Consume(out, fv::msg::kUsedBefore));
  long long used = 0, left = 0;
  FUZZ_CHECK(ConsumeNumber(out, &used));
  FUZZ_CHECK(Consume(out, fv::msg::kUsedMiddle));
  FUZZ_CHECK(ConsumeNumber(out, &left));
  FUZZ_CHECK(Consume(out, fv::msg::kUsedAfter));
  FUZZ_CHECK(Consume(out, "\n\n"));
  FUZZ_CHECK(used == letters);
  FUZZ_CHECK(used + left == 255);
}

const char* const kSources[] = {"ORVA01.DEF", "ORVA02.DEF", "ORVA03.DEF"};
const char kCatalogue[] = "C:\\BBS\\ORVA.CFG";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  orva::testing::MemoryEnv env;
  env.vars["BBSMES"] = "C:\\BBS\\";
  for (int f = 0; f < 4 && in.size() >= 2; ++f) {
    const std::string name = f == 0 ? kCatalogue : kSources[f - 1];
    unsigned len = static_cast<uint8_t>(in[0]) |
                   (static_cast<unsigned>(static_cast<uint8_t>(in[1])) << 8);
    in.remove_prefix(2);
    if (len == 0xFFFF) continue;
    if (len == 0xFFFE) {
      env.Put(name, "", orva::FileState::kNotRegular);
      continue;
    }
    std::string bytes(in.substr(0, std::min<size_t>(len, in.size())));
    in.remove_prefix(bytes.size());
    if (f == 0 && (options & 1)) {
      for (size_t r = 0; r + orva::DatabaseEntry::kSize <= bytes.size();
           r += orva::DatabaseEntry::kSize) {
        bytes[r + orva::DatabaseEntry::kDataDirOffset] = 0;
      }
    }
    env.Put(name, bytes);
  }
  env.memory_console.set_input(std::string(in));

  const auto before = env.Tree();
  const int rc = fv::FieldviewMain(&env);
  const auto after = env.Tree();
  FUZZ_CHECK(after.size() == before.size());
  for (const auto& [name, e] : before) {
    auto it = after.find(name);
    FUZZ_CHECK(it != after.end() && it->second == e);
  }

  std::string_view out = env.memory_console.output();
  const std::string header = std::string("\n\n") + fv::msg::kBanner + "\n\n";
  if (rc == 100) {
    FUZZ_CHECK(out == std::string("Runtime error 100: read cut short: ") +
                          kCatalogue + "\n");
    return 0;
  }
  if (rc == 1 && out.find(fv::msg::kBanner) == std::string_view::npos) {
    FUZZ_CHECK(!out.empty() && out.back() == '\n');
    return 0;
  }
  FUZZ_CHECK(rc == 0 || rc == 1);
  // Whatever was not read, the dialogue goes on; the exit code and a note
  // say so.
  if (rc == 1) FUZZ_CHECK(!env.memory_console.notes().empty());
  // The list: one line per catalogue record as stored, or the line that
  // says there are none. (Titles may hold any bytes, line ends included.)
  orva::Catalogue cat;
  auto catalogue = after.find("C:/BBS/ORVA.CFG");
  const bool catalogue_read =
      catalogue != after.end() && catalogue->second.rfind("rw:", 0) == 0;
  if (!catalogue_read) FUZZ_CHECK(rc == 1);
  if (catalogue_read) {
    const std::string bytes = catalogue->second.substr(3);
    FUZZ_CHECK(bytes.size() % orva::DatabaseEntry::kSize == 0);
    cat.count = static_cast<int16_t>(bytes.size() / orva::DatabaseEntry::kSize);
    FUZZ_CHECK(cat.count <= 10);
    for (int n = 1; n <= cat.count; ++n) {
      cat.entry(n).DecodeFrom(reinterpret_cast<const uint8_t*>(bytes.data()) +
                              (n - 1) * orva::DatabaseEntry::kSize);
    }
  }
  if (catalogue_read && cat.count == 0) FUZZ_CHECK(rc == 0);
  std::string list = "\n";
  for (int n = 1; n <= cat.count; ++n) list += orva::ListLine(cat, n) + "\n";
  if (cat.count == 0) list += std::string(fv::msg::kNoDatabases) + "\n";
  list += "\n";
  FUZZ_CHECK(Consume(&out, header));
  int prompts = 0;
  while (!out.empty()) {
    FUZZ_CHECK(Consume(&out, fv::msg::kPrompt));
    ++prompts;
    // The limit line, with the count of databases.
    if (Consume(&out, fv::msg::kLimitBefore)) {
      long long max = 0;
      FUZZ_CHECK(ConsumeNumber(&out, &max));
      FUZZ_CHECK(max >= 0 && max <= 10);
      FUZZ_CHECK(Consume(&out, fv::msg::kLimitAfter));
      FUZZ_CHECK(Consume(&out, "\n"));
    }
    if (out.substr(0, 1) != "\n") continue;
    if (out.substr(1, 10) == std::string_view(fv::msg::kRuler).substr(0, 10)) {
      CheckLayout(&out);
    } else {
      FUZZ_CHECK(Consume(&out, list));
    }
  }
  FUZZ_CHECK(prompts == env.memory_console.reads());
  return 0;
}
