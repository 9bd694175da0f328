// The start-up of the purge utility on damaged configuration files: each of
// define.cfg, channel.cfg, boards.cfg, fboards.cfg, BSTAT.CFG, orva.cfg,
// ORVA01.CFG and sleep.cfg holds any bytes, or is missing, read-only or no
// file at all, and any one memory request may be refused. The operator asks
// for the list and ends. The run ends normally (banner, list, closing line,
// exit code 0) or with one stop line and exit code 1, 100 or 254 (the
// latter only for a refused request) before the banner; no file changes.
//
// Input: per file a 16-bit length (0xFFFF missing, 0xFFFE not a file,
// 0xFFFD read-only and empty) and its bytes; then the number of the
// memory request to refuse (0 for none).
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "tests/support/memory_env.h"
#include "purge/messages.h"
#include "purge/purge_main.h"

namespace {

using orva::FileState;

const char* const kFiles[] = {
    "C:\\MES\\define.cfg", "C:\\MES\\channel.cfg", "C:\\MES\\boards.cfg",
    "C:\\MES\\fboards.cfg", "C:\\TXT\\txt\\BSTAT.CFG", "C:\\MES\\orva.cfg",
    "ORVA01.CFG", "C:\\MES\\sleep.cfg"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  orva::testing::MemoryEnv env;
  env.vars["BBSMES"] = "C:\\MES\\";
  env.vars["BBSTXT"] = "C:\\TXT\\";
  for (const char* name : kFiles) {
    if (in.size() < 2) break;
    unsigned len = static_cast<uint8_t>(in[0]) |
                   (static_cast<unsigned>(static_cast<uint8_t>(in[1])) << 8);
    in.remove_prefix(2);
    if (len == 0xFFFF) continue;
    if (len == 0xFFFE) {
      env.Put(name, "", FileState::kNotRegular);
    } else if (len == 0xFFFD) {
      env.Put(name, "", FileState::kReadOnly);
    } else {
      size_t n = std::min<size_t>(len, in.size());
      env.Put(name, std::string(in.substr(0, n)));
      in.remove_prefix(n);
    }
  }
  if (!in.empty()) env.refuse_allocation = static_cast<uint8_t>(in[0]);

  const auto before = env.Tree();
  env.memory_console.set_input("?\n0\n");
  const int rc = orva::purge::PurgeMain(&env);
  const std::string& out = env.memory_console.output();

  const auto after = env.Tree();
  FUZZ_CHECK(after.size() == before.size());
  for (const auto& [name, e] : before) {
    auto it = after.find(name);
    FUZZ_CHECK(it != after.end());
    FUZZ_CHECK(it->second == e);
  }

  const std::string head =
      std::string("\n\n") + orva::purge::msg::kBanner + "\n\n";
  const std::string tail =
      std::string("\n") + orva::purge::msg::kClosing + "\n";
  if (rc == 0) {
    FUZZ_CHECK(out.rfind(head, 0) == 0);
    FUZZ_CHECK(out.size() >= tail.size() &&
               out.compare(out.size() - tail.size(), tail.size(), tail) == 0);
  } else {
    FUZZ_CHECK(rc == 1 || rc == 100 || (rc == 254 && env.refuse_allocation > 0));
    FUZZ_CHECK(out.find(orva::purge::msg::kBanner) == std::string::npos);
    FUZZ_CHECK(!out.empty() && out.back() == '\n');
  }
  return 0;
}
