// Name lookup, opening and renaming through the POSIX platform: exact and
// case-variant names, links, read-only files, and the directory listing
// kept up to date with the process's own renames and deletions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "common/env.h"
#include "common/env_posix.h"
#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"

namespace orva {
namespace {

using orva::testing::HostFileExists;
using orva::testing::ListHostDir;
using orva::testing::ReadHostFile;
using orva::testing::TempDir;
using orva::testing::WriteHostFile;

class PosixLookupTest : public ::testing::Test {
 protected:
  PosixLookupTest() : env_(NewPosixEnv()) {}

  // The DOS text of a name in the fixture directory.
  std::string Dos(const std::string& name) const { return dir_.path() + "/" + name; }

  FileState Probe(const std::string& name) {
    FileState state = FileState::kAbsent;
    Status s = env_->Probe(Dos(name), &state);
    EXPECT_TRUE(s.ok()) << s.ConsoleText();
    return state;
  }

  // Opens for reading and writing and gives back the file's bytes.
  Status OpenAndRead(const std::string& name, std::string* bytes) {
    std::unique_ptr<File> file;
    ORVA_RETURN_IF_ERROR(env_->OpenReadWrite(Dos(name), &file));
    uint8_t buf[256];
    size_t got = 0;
    ORVA_RETURN_IF_ERROR(file->Read(buf, sizeof buf, &got));
    bytes->assign(reinterpret_cast<char*>(buf), got);
    return file->Close();
  }

  TempDir dir_;
  std::unique_ptr<Env> env_;
};

TEST_F(PosixLookupTest, ExactAndCaseVariantNamesOpenTheSameFile) {
  WriteHostFile(dir_.Sub("ORVA0012.TXT"), "upper");
  WriteHostFile(dir_.Sub("orva0013.txt"), "lower");
  for (const auto& [asked, content] :
       std::vector<std::pair<std::string, std::string>>{
           {"ORVA0012.TXT", "upper"}, {"ORVA0012.txt", "upper"},
           {"orva0012.Txt", "upper"}, {"ORVA0013.TXT", "lower"},
           {"orva0013.txt", "lower"}}) {
    std::string bytes;
    Status s = OpenAndRead(asked, &bytes);
    ASSERT_TRUE(s.ok()) << asked << ": " << s.ConsoleText();
    EXPECT_EQ(bytes, content) << asked;
    EXPECT_EQ(Probe(asked), FileState::kPresent) << asked;
  }
  EXPECT_EQ(Probe("ORVA0014.txt"), FileState::kAbsent);
  std::string bytes;
  EXPECT_TRUE(OpenAndRead("ORVA0014.txt", &bytes).IsNotFound());
}

TEST_F(PosixLookupTest, WhatIsNotAWritableRegularFileDoesNotOpen) {
  WriteHostFile(dir_.Sub("READONLY.TXT"), "r", 0444);
  WriteHostFile(dir_.Sub("TARGET.TXT"), "via link");
  ASSERT_EQ(::symlink(dir_.Sub("TARGET.TXT").c_str(), dir_.Sub("LINK.TXT").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.Sub("NOWHERE").c_str(), dir_.Sub("DANGLING.TXT").c_str()), 0);
  ASSERT_EQ(::mkdir(dir_.Sub("SUBDIR.TXT").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir_.Sub("FIFO.TXT").c_str(), 0644), 0);

  // Also root may not write a file without its owner's write permission.
  EXPECT_EQ(Probe("readonly.txt"), FileState::kReadOnly);
  std::string bytes;
  EXPECT_TRUE(OpenAndRead("readonly.txt", &bytes).IsReadOnly());
  std::unique_ptr<File> file;
  ASSERT_TRUE(env_->OpenRead(Dos("readonly.txt"), &file).ok());

  // A link to a regular file counts as that file.
  EXPECT_EQ(Probe("link.txt"), FileState::kPresent);
  ASSERT_TRUE(OpenAndRead("link.txt", &bytes).ok());
  EXPECT_EQ(bytes, "via link");

  for (const char* name : {"dangling.txt", "SUBDIR.TXT", "fifo.txt"}) {
    EXPECT_EQ(Probe(name), FileState::kNotRegular) << name;
    EXPECT_TRUE(OpenAndRead(name, &bytes).IsNotRegular()) << name;
  }
}

TEST_F(PosixLookupTest, OpenedFilesReadAndWriteWhole) {
  WriteHostFile(dir_.Sub("DATA.BBS"), std::string(1000, 'a'));
  std::unique_ptr<File> file;
  ASSERT_TRUE(env_->OpenReadWrite(Dos("data.bbs"), &file).ok());
  std::vector<uint8_t> buf(1000);
  size_t got = 0;
  ASSERT_TRUE(file->Read(buf.data(), buf.size(), &got).ok());
  EXPECT_EQ(got, 1000u);
  ASSERT_TRUE(file->Write(reinterpret_cast<const uint8_t*>("tail"), 4).ok());
  ASSERT_TRUE(file->Sync().ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(ReadHostFile(dir_.Sub("DATA.BBS")), std::string(1000, 'a') + "tail");
}

TEST_F(PosixLookupTest, ListingFollowsTheProcessesOwnChanges) {
  WriteHostFile(dir_.Sub("ORVA0003.TXT"), "3");
  WriteHostFile(dir_.Sub("Orva0005.txt"), "5b");
  WriteHostFile(dir_.Sub("ORVA0005.TXT"), "5a");
  // A case-variant lookup reads the listing.
  ASSERT_EQ(Probe("orva0003.txt"), FileState::kPresent);

  // Of two case variants the first in byte order is meant.
  std::string bytes;
  ASSERT_TRUE(OpenAndRead("orva0005.TXT", &bytes).ok());
  EXPECT_EQ(bytes, "5a");

  // A rename never replaces its new name.
  ASSERT_TRUE(env_->RenameExact(Dos("ORVA0003.TXT"), Dos("ORVA0002.txt")).ok());
  EXPECT_TRUE(HostFileExists(dir_.Sub("ORVA0002.txt")));
  EXPECT_EQ(Probe("orva0003.txt"), FileState::kAbsent);
  EXPECT_EQ(Probe("orva0002.TXT"), FileState::kPresent);
  EXPECT_FALSE(env_->RenameExact(Dos("Orva0005.txt"), Dos("ORVA0002.txt")).ok());

  // Deleting the first variant leaves the next one in byte order.
  ASSERT_TRUE(env_->Delete(Dos("ORVA0005.TXT")).ok());
  ASSERT_TRUE(OpenAndRead("orva0005.txt", &bytes).ok());
  EXPECT_EQ(bytes, "5b");
  ASSERT_TRUE(env_->Delete(Dos("ORVA0005.txt")).ok());
  EXPECT_EQ(Probe("orva0005.txt"), FileState::kAbsent);

  // A variant that another process removed since the listing was read is
  // not offered; the exact spelling is still found.
  ASSERT_TRUE(env_->RenameExact(Dos("ORVA0002.txt"), Dos("ORVA0001.txt")).ok());
  ASSERT_EQ(::rename(dir_.Sub("ORVA0001.txt").c_str(), dir_.Sub("orva0001.TXT").c_str()), 0);
  ASSERT_TRUE(OpenAndRead("orva0001.TXT", &bytes).ok());
  EXPECT_EQ(bytes, "3");
  ASSERT_TRUE(env_->RenameExact(Dos("orva0001.TXT"), Dos("ORVA0002.txt")).ok());

  // A created file is found in another case at once.
  std::unique_ptr<File> file;
  ASSERT_TRUE(env_->Create(Dos("NEW.BAK"), &file).ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(Probe("new.bak"), FileState::kPresent);
  EXPECT_EQ(ListHostDir(dir_.path()),
            (std::vector<std::string>{"NEW.BAK", "ORVA0002.txt"}));
}

TEST_F(PosixLookupTest, CreateEmptiesAnExistingFileInAnyCase) {
  WriteHostFile(dir_.Sub("ORVA01.BAK"), "old");
  WriteHostFile(dir_.Sub("LOCKED.BAK"), "keep", 0444);
  std::unique_ptr<File> file;
  ASSERT_TRUE(env_->Create(Dos("orva01.bak"), &file).ok());
  ASSERT_TRUE(file->Write(reinterpret_cast<const uint8_t*>("new"), 3).ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(ReadHostFile(dir_.Sub("ORVA01.BAK")), "new");

  EXPECT_TRUE(env_->Create(Dos("locked.bak"), &file).IsReadOnly());
  EXPECT_EQ(ReadHostFile(dir_.Sub("LOCKED.BAK")), "keep");
  EXPECT_EQ(ListHostDir(dir_.path()),
            (std::vector<std::string>{"LOCKED.BAK", "ORVA01.BAK"}));
}

}  // namespace
}  // namespace orva
