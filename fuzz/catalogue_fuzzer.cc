// The catalogue reader of both programs on any ORVA.CFG bytes:
// ten records at most (an eleventh is the overflow stop), a piece shorter
// than a record is run-time error 100, and the records that load are held
// exactly as stored but for the number value, which is worked out afresh
// from the number text. A catalogue that cannot be opened for reading and
// writing loads as empty.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/catalogue.h"
#include "common/messages.h"
#include "common/number_text.h"
#include "common/records.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/memory_env.h"

namespace {

using orva::DatabaseEntry;
using orva::FileState;
using orva::Status;

const char kFile[] = "C:\\BBS\\ORVA.CFG";

std::string Bytes(const DatabaseEntry& e) {
  std::string out(DatabaseEntry::kSize, '\0');
  e.EncodeTo(reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    orva::testing::MemoryEnv env;
    env.Put(kFile, bytes);
    orva::Catalogue cat;
    Status s = orva::LoadCatalogue(&env, kFile, &cat);
    FUZZ_CHECK(env.memory_console.output().empty());

    size_t records = (size + DatabaseEntry::kSize - 1) / DatabaseEntry::kSize;
    if (records > 10) {
      FUZZ_CHECK(s.IsStop());
      FUZZ_CHECK(s.exit_code() == 1);
      FUZZ_CHECK(s.ConsoleText() == std::string(kFile) +
                                        orva::msg::kTooManyDatabases +
                                        "\n");
    } else if (size % DatabaseEntry::kSize != 0) {
      FUZZ_CHECK(s.kind() == Status::Kind::kRuntime);
      FUZZ_CHECK(s.number() == 100);
    } else {
      FUZZ_CHECK(s.ok());
      FUZZ_CHECK(cat.count == static_cast<int16_t>(records));
      for (size_t n = 0; n < records; ++n) {
        const DatabaseEntry& e = cat.entries[n];
        std::string want = bytes.substr(n * DatabaseEntry::kSize,
                                        DatabaseEntry::kSize);
        std::optional<int32_t> v =
            orva::ParseWholeNumber(e.number_text.view());
        uint16_t low = static_cast<uint16_t>(v ? *v : 0);
        want[DatabaseEntry::kNumberValueOffset] =
            static_cast<char>(low & 0xFF);
        want[DatabaseEntry::kNumberValueOffset + 1] =
            static_cast<char>(low >> 8);
        FUZZ_CHECK(Bytes(e) == want);
        FUZZ_CHECK(e.number_text.size() <= 41);
      }
    }
  }
  // Read-only or not a file: no databases, no message.
  for (FileState state : {FileState::kReadOnly, FileState::kNotRegular}) {
    orva::testing::MemoryEnv env;
    env.Put(kFile, bytes, state);
    orva::Catalogue cat;
    Status s = orva::LoadCatalogue(&env, kFile, &cat);
    FUZZ_CHECK(s.ok());
    FUZZ_CHECK(cat.count == 0);
    FUZZ_CHECK(env.memory_console.output().empty());
  }
  return 0;
}
