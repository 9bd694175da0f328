// The compact listing of a directory's names: lookups without regard to
// case, case variants, removal, and growth far beyond the first table; the
// same answers for a name held in thousands of spellings.
#include "common/dir_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/named_cases.h"

namespace orva {
namespace {

std::string Found(const DirListing& listing, const std::string& name) {
  std::string on_disk;
  return listing.Find(name, &on_disk) ? on_disk : "(none)";
}

TEST(DirListingTest, FindsNamesInAnyCaseAndPrefersTheFirstVariant) {
  DirListing listing;
  for (const char* n : {"orva0012.TXT", "ORVA0012.TXT", "Orva0012.txt", "BOARDS.CFG",
                        "\x95\x5c.txt"}) {
    listing.Add(n);
  }
  listing.Add("ORVA0012.TXT");  // already held
  EXPECT_EQ(listing.size(), 5u);
  EXPECT_EQ(Found(listing, "orva0012.txt"), "ORVA0012.TXT");
  EXPECT_EQ(Found(listing, "boards.cfg"), "BOARDS.CFG");
  EXPECT_EQ(Found(listing, "\x95\x5c.TXT"), "\x95\x5c.txt");
  EXPECT_EQ(Found(listing, "ORVA0013.txt"), "(none)");
  EXPECT_TRUE(listing.HasExact("Orva0012.txt"));
  EXPECT_FALSE(listing.HasExact("ORVA0012.txt"));

  listing.Remove("ORVA0012.TXT");
  EXPECT_EQ(Found(listing, "orva0012.txt"), "Orva0012.txt");
  listing.Remove("orva0012.txt");  // not held in this spelling
  EXPECT_EQ(Found(listing, "orva0012.txt"), "Orva0012.txt");
  listing.Remove("Orva0012.txt");
  listing.Remove("orva0012.TXT");
  EXPECT_EQ(Found(listing, "orva0012.txt"), "(none)");
  EXPECT_EQ(listing.size(), 2u);
}

TEST(DirListingTest, KeepsEveryNameThroughGrowthAndRemovals) {
  DirListing listing;
  listing.Reserve(10);
  for (int i = 0; i < 50000; ++i) listing.Add("M" + std::to_string(i) + ".msg");
  // Renames: the old name goes, the new one comes.
  for (int i = 0; i < 50000; i += 2) {
    listing.Remove("M" + std::to_string(i) + ".msg");
    listing.Add("N" + std::to_string(i) + ".MSG");
  }
  EXPECT_EQ(listing.size(), 50000u);
  for (int i = 0; i < 50000; ++i) {
    const std::string n = std::to_string(i);
    if (i % 2 == 0) {
      ASSERT_EQ(Found(listing, "m" + n + ".MSG"), "(none)") << i;
      ASSERT_EQ(Found(listing, "n" + n + ".msg"), "N" + n + ".MSG") << i;
    } else {
      ASSERT_EQ(Found(listing, "m" + n + ".MSG"), "M" + n + ".msg") << i;
    }
  }
}

// Many spellings of one name: spelling i has letter j of LETTERCASES.TXT
// small where bit j of i is set. The spellings the cases add are below
// 2^13; kAbsent (bit 13 set) is never added, so a lookup of it finds the
// spelling preferred among those held.
std::string Spelling(uint32_t i) {
  std::string name = "LETTERCASES.TXT";
  size_t bit = 0;
  for (char& c : name) {
    if (c < 'A' || c > 'Z') continue;
    if (i >> bit & 1) c = static_cast<char>(c - 'A' + 'a');
    ++bit;
  }
  return name;
}
constexpr uint32_t kAbsent = 1u << 13;

// One change of a listing: a spelling added with a type, or removed.
struct Step {
  bool add;
  uint32_t spelling;
  EntryType type = EntryType::kRegular;
};
using Steps = std::vector<Step>;

Steps Added(const std::vector<uint32_t>& spellings, EntryType type = EntryType::kRegular) {
  Steps steps;
  for (uint32_t i : spellings) steps.push_back({true, i, type});
  return steps;
}
Steps Removed(const std::vector<uint32_t>& spellings) {
  Steps steps;
  for (uint32_t i : spellings) steps.push_back({false, i});
  return steps;
}
Steps operator+(Steps a, const Steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<uint32_t> Range(uint32_t from, uint32_t to) {
  std::vector<uint32_t> v;
  for (uint32_t i = from; i < to; ++i) v.push_back(i);
  return v;
}
std::vector<uint32_t> Shuffled(std::vector<uint32_t> v) {
  std::mt19937 gen(20261220);
  std::shuffle(v.begin(), v.end(), gen);
  return v;
}
// The spellings in the byte order of their names: capitals first.
std::vector<uint32_t> InByteOrder(std::vector<uint32_t> v, bool reverse = false) {
  std::sort(v.begin(), v.end(), [&](uint32_t a, uint32_t b) {
    return reverse ? Spelling(b) < Spelling(a) : Spelling(a) < Spelling(b);
  });
  return v;
}

struct SpellingsCase : orva::testing::NamedCase {
  std::function<Steps()> steps;
};

class ManySpellingsTest : public ::testing::TestWithParam<SpellingsCase> {};

// After every step the listing answers as the rule says, checked against
// the spellings held (a sorted map): a spelling held is found as itself
// with its own type, any other as the first held in byte order; removing
// one spelling keeps the others. Names of another text stay apart.
TEST_P(ManySpellingsTest, AnswersAsTheRuleSays) {
  DirListing listing;
  listing.Add("OTHER.TXT", EntryType::kDirectory);
  listing.Add("other.txt");
  std::map<std::string, EntryType> held;
  auto expect_found = [&](const std::string& asked) {
    std::string on_disk;
    EntryType type = EntryType::kOther;
    const bool found = listing.Find(asked, &on_disk, &type);
    if (held.empty()) {
      EXPECT_FALSE(found) << asked << " found as " << on_disk;
      return;
    }
    auto it = held.find(asked);
    if (it == held.end()) it = held.begin();
    ASSERT_TRUE(found) << asked;
    EXPECT_EQ(on_disk, it->first) << "asked " << asked;
    EXPECT_EQ(type, it->second) << asked;
  };
  std::vector<uint32_t> touched;
  for (const Step& step : GetParam().steps()) {
    const std::string name = Spelling(step.spelling);
    touched.push_back(step.spelling);
    if (step.add) {
      listing.Add(name, step.type);
      held[name] = step.type;
    } else {
      listing.Remove(name);
      held.erase(name);
    }
    ASSERT_EQ(listing.size(), held.size() + 2) << name;
    EntryType type = EntryType::kOther;
    ASSERT_EQ(listing.HasExact(name, &type), step.add) << name;
    if (step.add) {
      ASSERT_EQ(type, step.type) << name;
    }
    ASSERT_NO_FATAL_FAILURE(expect_found(Spelling(kAbsent)));
    if (::testing::Test::HasFailure()) return;
  }
  touched.push_back(kAbsent);
  for (uint32_t i : touched) {
    const std::string name = Spelling(i);
    EntryType type = EntryType::kOther;
    const auto it = held.find(name);
    ASSERT_EQ(listing.HasExact(name, &type), it != held.end()) << name;
    if (it != held.end()) {
      ASSERT_EQ(type, it->second) << name;
    }
    ASSERT_NO_FATAL_FAILURE(expect_found(name));
  }
  std::map<std::string, EntryType> visited;
  listing.ForEach([&](std::string_view name, EntryType type) {
    EXPECT_TRUE(visited.emplace(std::string(name), type).second) << name << " twice";
  });
  EXPECT_EQ(visited.size(), held.size() + 2);
  EXPECT_EQ(visited.erase("OTHER.TXT") + visited.erase("other.txt"), 2u);
  EXPECT_EQ(visited, held);
  std::string on_disk;
  EntryType type = EntryType::kOther;
  ASSERT_TRUE(listing.Find("Other.Txt", &on_disk, &type));
  EXPECT_EQ(on_disk, "OTHER.TXT");
  EXPECT_EQ(type, EntryType::kDirectory);
}

INSTANTIATE_TEST_SUITE_P(
    DirListing, ManySpellingsTest,
    ::testing::Values(
        // The exact spelling wins among thousands, each with its own type,
        // whatever the order they came in.
        SpellingsCase{{"ThousandsInAnyOrder"},
                      [] {
                        Steps steps;
                        for (uint32_t i : Shuffled(Range(0, 5000))) {
                          steps.push_back({true, i,
                                           i % 3 == 0 ? EntryType::kLink : EntryType::kRegular});
                        }
                        return steps;
                      }},
        // The first in byte order comes last, and then first.
        SpellingsCase{{"PreferredAddedLast"},
                      [] { return Added(InByteOrder(Range(0, 3000), true)); }},
        SpellingsCase{{"PreferredAddedFirst"},
                      [] { return Added(InByteOrder(Range(0, 3000))); }},
        // Each removal takes the preferred spelling; the next in byte order
        // takes its place, down to none.
        SpellingsCase{{"PreferredRemovedOneByOne"},
                      [] {
                        const auto all = Shuffled(Range(0, 2000));
                        return Added(all) + Removed(InByteOrder(all));
                      }},
        SpellingsCase{{"RemovedInReverseByteOrder"},
                      [] {
                        const auto all = Shuffled(Range(0, 2000));
                        return Added(all) + Removed(InByteOrder(all, true));
                      }},
        SpellingsCase{{"OthersRemovedPreferredStays"},
                      [] {
                        return Added(Shuffled(Range(0, 1000))) +
                               Removed(Shuffled(Range(1, 1000)));
                      }},
        SpellingsCase{{"RemovedInAnyOrder"},
                      [] {
                        return Added(Shuffled(Range(0, 1500))) +
                               Removed(Shuffled(InByteOrder(Range(0, 1500))));
                      }},
        // Removed spellings come back, with another type; the preferred
        // one is preferred again.
        SpellingsCase{{"ReAddedAfterRemoval"},
                      [] {
                        const auto some = Shuffled(Range(0, 40));
                        return Added(Shuffled(Range(0, 800))) + Removed(Range(0, 40)) +
                               Added(some, EntryType::kDirectory) + Removed(some) +
                               Added(Range(0, 40), EntryType::kUnknown);
                      }},
        // Spellings that come between removals of the preferred one: some
        // before it in byte order, some after.
        SpellingsCase{{"AddedBetweenRemovals"},
                      [] {
                        const auto first = InByteOrder(Range(0, 600));
                        const auto later = Shuffled(Range(600, 1200));
                        Steps steps = Added(Shuffled(Range(0, 600)));
                        for (size_t k = 0; k < later.size(); ++k) {
                          steps.push_back({false, first[k / 2]});
                          steps.push_back({true, later[k], EntryType::kLink});
                        }
                        return steps + Removed(InByteOrder(Range(0, 1200)));
                      }},
        // A spelling added again keeps its place and takes the new type.
        SpellingsCase{{"TypeOfAHeldSpellingUpdated"},
                      [] {
                        return Added(Range(0, 200)) +
                               Added(Shuffled(Range(0, 200)), EntryType::kDirectory);
                      }},
        // A few spellings, removed in an order other than byte order.
        SpellingsCase{{"FewRemovedInAnyOrder"},
                      [] {
                        return Added(Range(0, 6)) + Removed(Shuffled(Range(0, 6))) +
                               Added(Shuffled(Range(0, 6))) + Removed(Range(0, 6));
                      }},
        // One spelling at a time up to twenty and back down, through the
        // few that are only listed to the many that are also indexed.
        SpellingsCase{{"FewToManyAndBack"},
                      [] {
                        const auto twenty = Shuffled(Range(0, 20));
                        return Added(twenty) + Removed(InByteOrder(twenty)) + Added(twenty) +
                               Removed(twenty);
                      }}),
    orva::testing::CaseName());

// The second byte of a double-byte character is not a letter to fold, in a
// name held in many spellings as in one held once (殿 is 0x93 0x61).
TEST(DirListingTest, SecondBytesStayApartAmongManySpellings) {
  DirListing listing;
  for (uint32_t i = 0; i < 64; ++i) {
    std::string name = "\x93\x61" + Spelling(i);
    listing.Add(name);
  }
  EXPECT_EQ(Found(listing, "\x93\x61lettercases.txt"), "\x93\x61LETTERCASES.TXT");
  EXPECT_EQ(Found(listing, "\x93\x41LETTERCASES.TXT"), "(none)");
  EXPECT_FALSE(listing.HasExact("\x93\x41LETTERCASES.TXT"));
  listing.Add("\x93\x41lettercases.TXT");
  EXPECT_EQ(Found(listing, "\x93\x41LETTERCASES.TXT"), "\x93\x41lettercases.TXT");
  EXPECT_EQ(Found(listing, "\x93\x61lettercases.txt"), "\x93\x61LETTERCASES.TXT");
}

}  // namespace
}  // namespace orva
