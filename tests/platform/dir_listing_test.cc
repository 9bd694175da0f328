// The compact listing of a directory's names: lookups without regard to
// case, case variants, removal, and growth far beyond the first table.
#include "common/dir_listing.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace orva
