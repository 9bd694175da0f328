// The journal reader on any ORVA01.JNL bytes. A journal is input that
// anyone who may write the database's directory can have made, so whatever
// the bytes: the reader never fails for them with anything but a status,
// a committed journal whose plan passes the check moves nothing outside
// the data file's records and its folders, and a torn one gives no more
// moves than its bytes hold.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "purge/data_record.h"
#include "purge/journal.h"
#include "purge/plan_check.h"
#include "tests/support/memory_env.h"

namespace {

using orva::Status;
using orva::purge::JournalCondition;
using orva::purge::JournalReader;
using orva::purge::Move;

const char kFile[] = "C:\\DB\\ORVA01.JNL";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  orva::testing::MemoryEnv env;
  env.Put(kFile, bytes);
  std::unique_ptr<JournalReader> journal;
  JournalCondition condition;
  Status s = JournalReader::Open(&env, kFile, &journal, &condition);
  FUZZ_CHECK(s.ok());
  if (condition == JournalCondition::kTorn) {
    std::vector<Move> moves;
    bool torn = false;
    orva::purge::RunKind kind;
    FUZZ_CHECK(JournalReader::ReadTorn(&env, kFile, &moves, &torn, &kind).ok());
    FUZZ_CHECK(moves.size() * 8 <= size);
    for (const Move& m : moves) {
      FUZZ_CHECK(m.old_number <= orva::purge::kMaxDataRecords);
      FUZZ_CHECK(m.target <= orva::purge::kMaxDataRecords);
    }
  }
  if (condition != JournalCondition::kCommitted) return 0;
  std::string fault;
  FUZZ_CHECK(orva::purge::CheckPlan(journal.get(), orva::purge::DataRecord::kSize, &fault).ok());
  if (!fault.empty()) return 0;
  const orva::purge::DataFacts& f = journal->facts();
  const uint64_t old_records = f.old_size / orva::purge::DataRecord::kSize;
  const uint64_t new_records = f.new_size / orva::purge::DataRecord::kSize;
  FUZZ_CHECK(f.new_size <= f.old_size);
  FUZZ_CHECK(old_records <= orva::purge::kMaxDataRecords);
  for (uint32_t i = 0; i < journal->size(); ++i) {
    Move m;
    FUZZ_CHECK(journal->Entry(i, &m).ok());
    FUZZ_CHECK(m.target >= 1 && m.target <= orva::purge::kMaxDataRecords);
    if (m.kind == Move::Kind::kDropped) {
      FUZZ_CHECK(i + 1 == journal->size());
    } else if (m.kind != Move::Kind::kSetAside) {
      FUZZ_CHECK(m.old_number >= 1 && m.old_number <= old_records);
      FUZZ_CHECK(m.target <= new_records && m.target < m.old_number);
    } else {
      FUZZ_CHECK(m.old_number >= 1);
    }
  }
  return 0;
}
