// The journal's two layouts read back, and its plan checked as input that
// anyone who may write the database's directory can have made.
#include "purge/journal.h"
#include "purge/plan_check.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "purge/crc32.h"
#include "purge/data_record.h"
#include "purge/database_files.h"
#include "purge/moves.h"
#include "tests/support/memory_env.h"
#include "tests/purge/moves_for_tests.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

using purge::AttachmentKind;
using purge::JournalCondition;
using purge::JournalReader;
using purge::JournalVersion;
using purge::JournalWriter;
using purge::Move;

// Length of one data record. The sizes in the facts are built as multiples of it, and CheckPlan
// gets the same value to turn them back into record counts.
const char kPath[] = "C:\\DB\\ORVA01.JNL";
constexpr uint32_t kRec = purge::DataRecord::kSize;


// A plan of a run over 4 records, the second and fourth dropped.
std::vector<Move> Plan() {
  // Records 1 and 3 stay and become 1 and 2, so the attachment of 3 moves to number 2, while that
  // of dropped record 2 is set aside. For a set-aside or dropped entry the last number is the
  // folder, here 1, not a record.
  return {MoveOf(Move::Kind::kSetAside, AttachmentKind::kTxt, 0x70, 2, 1),
          MoveOf(Move::Kind::kMoved, AttachmentKind::kBin, 0x01, 3, 2),
          Move::Record(1), Move::Dropped(1)};
}

// The sizes agree with Plan(): 4 records before, 2 after. The two CRCs are arbitrary, since no
// data file is put in the MemoryEnv for them to match; they only have to fit the journal's fields.
purge::DataFacts Facts() {
  purge::DataFacts f;
  f.old_size = 4 * kRec;
  f.old_crc = 0x1234;
  f.new_size = 2 * kRec;
  f.new_crc = 0x5678;
  return f;
}

// The directory has to exist before Create, and Commit comes after the last Append. A failed
// ASSERT leaves only this helper, so the caller goes on and Read then reports the failure.
void Write(MemoryEnv* env, const std::vector<Move>& moves, const purge::DataFacts& facts) {
  env->PutDir("C:\\DB");
  std::unique_ptr<JournalWriter> w;
  ASSERT_TRUE(JournalWriter::Create(env, kPath, &w).ok());
  for (const Move& m : moves) ASSERT_TRUE(w->Append(m).ok());
  ASSERT_TRUE(w->Commit(facts, purge::kMadeSetAsideFolder).ok());
}

// EXPECT is used because ASSERT cannot return from a function with a result. The pointer may
// therefore be null, and each caller asserts it before use.
std::unique_ptr<JournalReader> Read(MemoryEnv* env) {
  std::unique_ptr<JournalReader> r;
  JournalCondition condition;
  EXPECT_TRUE(JournalReader::Open(env, kPath, &r, &condition).ok());
  EXPECT_EQ(condition, JournalCondition::kCommitted);
  return r;
}

// Leaves out legacy_names, which is no part of what the plan asks for; the test below checks it
// separately.
bool Same(const Move& a, const Move& b) {
  return a.kind == b.kind && a.attachment == b.attachment && a.spelling == b.spelling &&
         a.old_number == b.old_number && a.target == b.target;
}

TEST(JournalTest, WrittenPlanReadsBack) {
  MemoryEnv env;
  Write(&env, Plan(), Facts());
  auto r = Read(&env);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->version(), JournalVersion::kV3);
  EXPECT_EQ(r->state(), purge::RunState::kPhaseA);
  EXPECT_EQ(r->flags(), purge::kMadeSetAsideFolder);
  EXPECT_EQ(r->facts().new_size, Facts().new_size);
  const std::vector<Move> plan = Plan();
  ASSERT_EQ(r->size(), plan.size());
  for (uint32_t i = 0; i < r->size(); ++i) {
    Move m;
    ASSERT_TRUE(r->Entry(i, &m).ok());
    EXPECT_TRUE(Same(m, plan[i])) << i;
    EXPECT_FALSE(m.legacy_names);
  }
  std::string fault;
  ASSERT_TRUE(purge::CheckPlan(r.get(), kRec, &fault).ok());
  EXPECT_EQ(fault, "");
}

// The previous version's layout, byte for byte as it wrote it: an
// interrupted run of that version is still recovered.
std::string V2Journal() {
  // A 16-byte header: the mark in bytes 0 to 7, the phase letter at 8, the rest zero. With three
  // 8-byte entries and the 40-byte trailer the journal is 80 bytes long.
  std::string bytes(16, '\0');
  std::memcpy(bytes.data(), "ORVAJNL2", 8);
  bytes[8] = 'B';
  const auto entry = [](char kind, uint8_t kind_and_spelling, uint16_t old_number,
                        uint16_t target) {
    // Bytes 6 and 7 stay zero. The string is built with an explicit length because an entry
    // contains zero bytes, which would otherwise end it early.
    uint8_t e[8] = {static_cast<uint8_t>(kind), kind_and_spelling};
    StoreU16(e + 2, old_number);
    StoreU16(e + 4, target);
    return std::string(reinterpret_cast<char*>(e), 8);
  };
  // The high bit of the second byte marks a kBin attachment and the low bits hold the spelling, so
  // 0x81 reads back as kBin with spelling 0x01, and 0x70 is kTxt.
  const std::string body = entry('S', 0x70, 2, 1) + entry('M', 0x80 | 0x01, 3, 2) +
                           entry('D', 0, 0, 1);
  bytes += body;
  uint8_t t[40] = {};
  std::memcpy(t, "CMIT", 4);
  StoreU32(t + 4, 3);
  StoreU32(t + 8, 1);
  StoreU32(t + 12, 4 * kRec);
  StoreU32(t + 16, 0x1234);
  StoreU32(t + 20, 2 * kRec);
  StoreU32(t + 24, 0x5678);
  // Covers the entries alone, without the header.
  StoreU32(t + 28, purge::Crc32(0, reinterpret_cast<const uint8_t*>(body.data()), body.size()));
  // Has to be stored last: it covers the first 36 bytes of the trailer, the entries' CRC among
  // them. Any field changed later would make it wrong.
  StoreU32(t + 36, purge::Crc32(0, t, 36));
  return bytes + std::string(reinterpret_cast<char*>(t), 40);
}

TEST(JournalTest, PreviousLayoutIsStillRead) {
  MemoryEnv env;
  env.Put(kPath, V2Journal());
  auto r = Read(&env);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->version(), JournalVersion::kV2);
  // Comes from the 'B' in the header; a journal just committed by the writer reads as kPhaseA
  // instead.
  EXPECT_EQ(r->state(), purge::RunState::kPhaseB);
  ASSERT_EQ(r->size(), 3u);
  Move m;
  ASSERT_TRUE(r->Entry(1, &m).ok());
  EXPECT_TRUE(Same(m, MoveOf(Move::Kind::kMoved, AttachmentKind::kBin, 0x01, 3, 2)));
  ASSERT_TRUE(r->Entry(2, &m).ok());
  EXPECT_EQ(m.kind, Move::Kind::kDropped);
  // Its dropped records were kept under the data file's own name.
  const purge::DatabaseFiles files = DatabaseOneFiles();
  EXPECT_EQ(purge::PathsOf(purge::RunFiles(files, {}), m).after_a, "C:\\DB\\ORVA01.DEL\\0001\\ORVA01.BBS");
  std::string fault;
  ASSERT_TRUE(purge::CheckPlan(r.get(), kRec, &fault).ok());
  EXPECT_EQ(fault, "");
}

struct BadPlan : NamedCase {
  std::vector<Move> moves;
  purge::DataFacts facts;
};

class JournalPlanTest : public ::testing::TestWithParam<BadPlan> {};

// Every entry is checked against the data file's facts: a journal that
// names anything outside them is never carried out.
TEST_P(JournalPlanTest, IsRefused) {
  // The plan goes through the real writer, so the journal is well formed and reads as committed.
  // What is refused is the plan's content, not a damaged file.
  MemoryEnv env;
  Write(&env, GetParam().moves, GetParam().facts);
  auto r = Read(&env);
  ASSERT_TRUE(r);
  std::string fault;
  // The status is ok even for a bad plan; the verdict is in the fault text, empty when the plan is
  // accepted. A caller has to look at both.
  ASSERT_TRUE(purge::CheckPlan(r.get(), kRec, &fault).ok());
  EXPECT_NE(fault, "");
}

// Counts are in records: Sizes(4, 2) gives 4 * kRec bytes before and 2 * kRec after, with the CRCs
// of Facts().
purge::DataFacts Sizes(uint32_t old_records, uint32_t new_records) {
  purge::DataFacts f = Facts();
  f.old_size = old_records * kRec;
  f.new_size = new_records * kRec;
  return f;
}

// Each case keeps its other values in range so that one rule is at stake. MovedUpward has 3 new
// records, so target 2 exists and only the direction 1 to 2 is wrong. TwoFilesToOneName uses
// spellings 0x70 and 0x30, which still count as the same name at number 2.
INSTANTIATE_TEST_SUITE_P(
    Journal, JournalPlanTest,
    ::testing::Values(
        BadPlan{{"NumberBeyondTheRecords"},
                {MoveOf(Move::Kind::kMoved, AttachmentKind::kTxt, 0x70, 9000, 1)}, Sizes(4, 2)},
        BadPlan{{"NewNumberBeyondTheNewRecords"},
                {MoveOf(Move::Kind::kMoved, AttachmentKind::kTxt, 0x70, 4, 3)}, Sizes(4, 2)},
        BadPlan{{"MovedUpward"}, {MoveOf(Move::Kind::kLate, AttachmentKind::kTxt, 0x70, 1, 2)},
                Sizes(4, 3)},
        BadPlan{{"NameMovedTwice"},
                {MoveOf(Move::Kind::kMoved, AttachmentKind::kTxt, 0x70, 3, 2),
                 MoveOf(Move::Kind::kSetAside, AttachmentKind::kTxt, 0x70, 3, 1)},
                Sizes(4, 2)},
        BadPlan{{"TwoFilesToOneName"},
                {MoveOf(Move::Kind::kMoved, AttachmentKind::kTxt, 0x70, 3, 2),
                 MoveOf(Move::Kind::kMoved, AttachmentKind::kTxt, 0x30, 4, 2)},
                Sizes(4, 2)},
        BadPlan{{"DroppedRecordsNotLast"},
                {Move::Dropped(1), MoveOf(Move::Kind::kMoved, AttachmentKind::kTxt, 0x70, 3, 2)},
                Sizes(4, 2)},
        BadPlan{{"NoFolder"}, {MoveOf(Move::Kind::kSetAside, AttachmentKind::kTxt, 0x70, 2, 0)},
                Sizes(4, 2)},
        BadPlan{{"TwoRecordsOfTheRun"}, {Move::Record(1), Move::Record(2)}, Sizes(4, 2)},
        BadPlan{{"MoreNewDataThanOld"}, {}, Sizes(2, 4)},
        BadPlan{{"SizeOfNoWholeRecords"}, {}, [] {
                  // One byte more than 4 whole records; with no moves in the plan, only the size
                  // can be at fault.
                  purge::DataFacts f = Facts();
                  f.old_size += 1;
                  return f;
                }()}),
    CaseName());

}  // namespace
}  // namespace orva::testing
