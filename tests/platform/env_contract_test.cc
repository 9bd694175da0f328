// What the platform interface promises (common/env.h), checked alike on the
// POSIX platform over a fresh directory that stands for drive C:, on the
// fault-injecting platform over that with no fault armed, and on the
// platform held in memory. The cases are written once against Env; each
// platform only makes the fixture and tells what is on its disk, without
// going through the Env under test.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/dos_path.h"
#include "common/env.h"
#include "common/env_posix.h"
#include "tests/support/fault_env.h"
#include "tests/support/held_open.h"
#include "tests/support/file_state_name.h"
#include "tests/support/host_files.h"
#include "tests/support/memory_env.h"
#include "tests/support/named_cases.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"

namespace orva {
namespace {

using testing::StateName;

using testing::HostTree;

// A platform under test with its fixture maker. Fixture paths are below
// drive C:, with "/" between names; a link's target is taken relative to
// the link's directory, as a host link's is.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual Env* env() = 0;
  virtual void PutFile(const std::string& path, const std::string& bytes,
                       bool read_only = false) = 0;
  virtual void PutDir(const std::string& path) = 0;
  virtual void PutFifo(const std::string& path) = 0;
  virtual void PutLink(const std::string& path, const std::string& target) = 0;
  virtual HostTree OnDisk() const = 0;
  // Has a file opened and kept open, as a host's program has its data
  // file; the process that holds it, as HoldersOf should tell it.
  virtual FileHolder HoldOpen(const std::string& path) = 0;
};

// The POSIX platform on a fresh directory that is drive C: and the current
// directory; with `faulty`, the fault-injecting platform over it.
class PosixPlatform final : public Platform {
 public:
  explicit PosixPlatform(bool faulty) {
    char* cwd = ::getcwd(nullptr, 0);
    old_cwd_ = cwd != nullptr ? cwd : "/";
    ::free(cwd);
    EXPECT_EQ(::chdir(dir_.path().c_str()), 0);
    posix_ = NewPosixEnv({{'C', dir_.path()}});
    if (faulty) fault_ = std::make_unique<testing::FaultEnv>(posix_.get());
  }

  Env* env() override {
    return fault_ != nullptr ? static_cast<Env*>(fault_.get()) : posix_.get();
  }
  void PutFile(const std::string& path, const std::string& bytes,
               bool read_only) override {
    testing::WriteHostFile(dir_.Sub(path), bytes, read_only ? 0444 : 0644);
  }
  void PutDir(const std::string& path) override {
    std::filesystem::create_directories(dir_.Sub(path));
  }
  void PutFifo(const std::string& path) override {
    MakeParent(path);
    EXPECT_EQ(::mkfifo(dir_.Sub(path).c_str(), 0644), 0) << path;
  }
  void PutLink(const std::string& path, const std::string& target) override {
    MakeParent(path);
    EXPECT_EQ(::symlink(target.c_str(), dir_.Sub(path).c_str()), 0) << path;
  }

  HostTree OnDisk() const override { return testing::TreeOf(dir_.path()); }
  // By this process, whose own descriptors count as any other's.
  // Another program holds it: what this process holds itself is no other
  // program's.
  FileHolder HoldOpen(const std::string& path) override {
    held_.push_back(std::make_unique<testing::HeldOpen>(dir_.Sub(path)));
    EXPECT_GT(held_.back()->pid(), 0) << path;
    return {static_cast<uint32_t>(held_.back()->pid()), "sleep"};
  }
  ~PosixPlatform() override {
    held_.clear();
    EXPECT_EQ(::chdir(old_cwd_.c_str()), 0);
  }

 private:
  void MakeParent(const std::string& path) {
    std::filesystem::create_directories(
        std::filesystem::path(dir_.Sub(path)).parent_path());
  }

  std::string old_cwd_;
  std::vector<std::unique_ptr<testing::HeldOpen>> held_;
  testing::TempDir dir_;
  std::unique_ptr<Env> posix_;
  std::unique_ptr<testing::FaultEnv> fault_;
};

// The platform held in memory; its current directory is C:\.
class MemoryPlatform final : public Platform {
 public:
  Env* env() override { return &env_; }
  void PutFile(const std::string& path, const std::string& bytes,
               bool read_only) override {
    env_.Put(Dos(path), bytes,
             read_only ? FileState::kReadOnly : FileState::kPresent);
  }
  void PutDir(const std::string& path) override { env_.PutDir(Dos(path)); }
  void PutFifo(const std::string& path) override { env_.PutFifo(Dos(path)); }
  void PutLink(const std::string& path, const std::string& target) override {
    env_.PutLink(Dos(path), target);
  }
  HostTree OnDisk() const override { return env_.Tree("C:\\"); }
  FileHolder HoldOpen(const std::string& path) override {
    const FileHolder bbsd{4242, "bbsd"};
    env_.held_elsewhere[Dos(path)].seen.push_back(bbsd);
    return bbsd;
  }

 private:
  static std::string Dos(const std::string& path) {
    std::string dos = "C:\\" + path;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    return dos;
  }

  testing::MemoryEnv env_;
};

struct PlatformKind : testing::NamedCase {
  std::unique_ptr<Platform> (*make)();
};

std::unique_ptr<Platform> MakePosix() {
  return std::make_unique<PosixPlatform>(/*faulty=*/false);
}
std::unique_ptr<Platform> MakeFault() {
  return std::make_unique<PosixPlatform>(/*faulty=*/true);
}
std::unique_ptr<Platform> MakeMemory() {
  return std::make_unique<MemoryPlatform>();
}

const PlatformKind kPlatforms[] = {
    {"Posix", &MakePosix},
    {"Fault", &MakeFault},
    {"Memory", &MakeMemory},
};

// The host every case starts from.
void PutHost(Platform* p) {
  p->PutFile("DATA.BBS", "data");
  p->PutFile("LOCKED.BBS", "locked", /*read_only=*/true);
  p->PutFile("NEW.TMP", "new");
  p->PutFile("SUB/INNER.TXT", "inner");
  p->PutDir("EMPTY");
  p->PutFifo("PIPE");
  p->PutLink("LINK.BBS", "DATA.BBS");
  p->PutLink("ROLINK.BBS", "LOCKED.BBS");
  p->PutLink("DIRLINK", "SUB");
  p->PutLink("DANGLING", "NOWHERE");
  p->PutLink("LOOP", "LOOP");
  // Four spellings of one name, in byte order.
  for (const char* name : {"ABC", "Abc", "abC", "abc"}) {
    p->PutFile(std::string("VAR/") + name, name);
  }
  p->PutFile("DEEP/eR/x.y", "deep");
  // Shift-JIS names: 貼 (93 41); ア (83 41) and the half-width ｱ (B1)
  // before a letter; the directories 表 (95 5C) and フ (83 74).
  p->PutFile("JIS/\x93\x41", "hari");
  p->PutFile("JIS/\x83\x41X.TXT", "a");
  p->PutFile("JIS/\xB1" "A.TXT", "kana");
  p->PutFile("JIS/\x95\x5C/MEMO.TXT", "memo");
  p->PutFile("JIS/\x83\x74/F.TXT", "fu");
}

// A call's outcome as the tables write it.
std::string Outcome(const Status& s) {
  switch (s.kind()) {
    case Status::Kind::kOk:
      return "[ok]";
    case Status::Kind::kNotFound:
      return "[not found " + std::to_string(s.number()) + "]";
    case Status::Kind::kReadOnly:
      return "[read-only]";
    case Status::Kind::kNotRegular:
      return "[not regular]";
    case Status::Kind::kBusy:
      return "[busy]";
    default:
      return "[error " + std::to_string(s.number()) + "]";
  }
}

// The DOS path of a key of a HostTree.
std::string Dos(const std::string& key) {
  std::string dos = "C:\\" + key;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

// The disk with an entry, and all below it, moved to another name.
HostTree Moved(HostTree disk, const std::string& from, const std::string& to) {
  HostTree out;
  for (auto& [key, entry] : disk) {
    if (key == from || key.starts_with(from + "/")) {
      out[to + key.substr(from.size())] = std::move(entry);
    } else {
      out[key] = std::move(entry);
    }
  }
  return out;
}

HostTree Without(HostTree disk, const std::string& key) {
  disk.erase(key);
  return disk;
}

const uint8_t* Bytes(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

class PlatformTest : public ::testing::Test {
 protected:
  void Start(const PlatformKind& kind) {
    platform_ = kind.make();
    PutHost(platform_.get());
    before_ = platform_->OnDisk();
  }
  Env* env() { return platform_->env(); }
  HostTree OnDisk() const { return platform_->OnDisk(); }

  std::string Probe(const std::string& path, bool exact = false) {
    FileState state = FileState::kAbsent;
    Status s = exact ? env()->ProbeExact(path, &state)
                     : env()->Probe(path, &state);
    return s.ok() ? StateName(state) : Outcome(s);
  }

  // Opens, reads everything and closes: the bytes, or the failure.
  std::string ReadAll(const std::string& path, bool for_writing = false) {
    std::unique_ptr<File> file;
    Status s = for_writing ? env()->OpenReadWrite(path, &file)
                           : env()->OpenRead(path, &file);
    if (!s.ok()) return Outcome(s);
    std::string bytes(256, '\0');
    size_t got = 0;
    s = file->Read(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(),
                   &got);
    if (!s.ok()) return "read " + Outcome(s);
    bytes.resize(got);
    s = file->Close();
    if (!s.ok()) return "close " + Outcome(s);
    return bytes;
  }

  std::unique_ptr<Platform> platform_;
  HostTree before_;  // the host as made
};

// Cases that need no table run once per platform.
class EnvContractTest : public PlatformTest,
                        public ::testing::WithParamInterface<PlatformKind> {
 protected:
  void SetUp() override { Start(GetParam()); }
};

// A table of cases, each run on every platform.
template <typename Case>
class TableTest
    : public PlatformTest,
      public ::testing::WithParamInterface<std::tuple<PlatformKind, Case>> {
 protected:
  void SetUp() override { Start(std::get<0>(this->GetParam())); }
  const Case& c() const { return std::get<1>(this->GetParam()); }
};

#define ORVA_ON_EVERY_PLATFORM(Test, cases)                              \
  INSTANTIATE_TEST_SUITE_P(                                              \
      Platforms, Test,                                                   \
      ::testing::Combine(::testing::ValuesIn(kPlatforms),                \
                         ::testing::ValuesIn(cases)),                    \
      testing::CaseNames())

// What a name finds, and what each way of opening it does.
struct NameCase : testing::NamedCase {
  const char* path;
  const char* probe;
  const char* probe_exact;
  const char* read_write;  // OpenReadWrite: the bytes read, or the failure
  const char* read;        // OpenRead
  const char* create;
  const char* created;     // the entry that holds what Create wrote
};

const NameCase kNameCases[] = {
    {"Exact", "C:\\DATA.BBS", "present", "present", "data", "data", "[ok]",
     "DATA.BBS"},
    {"OtherCase", "C:\\data.Bbs", "present", "absent", "data", "data", "[ok]",
     "DATA.BBS"},
    {"FirstVariant", "C:\\var\\aBc", "present", "absent", "ABC", "ABC", "[ok]",
     "VAR/ABC"},
    {"DirectoryOnTheWayInOtherCase", "C:\\sub\\INNER.TXT", "present",
     "present", "inner", "inner", "[ok]", "SUB/INNER.TXT"},
    {"ThroughALinkToADirectory", "C:\\dirlink\\INNER.TXT", "present",
     "present", "inner", "inner", "[ok]", "SUB/INNER.TXT"},
    {"ReadOnly", "C:\\locked.bbs", "read-only", "absent", "[read-only]",
     "locked", "[read-only]", ""},
    {"Directory", "C:\\Sub", "not regular", "absent", "[not regular]",
     "[not regular]", "[not regular]", ""},
    {"Fifo", "C:\\PIPE", "not regular", "not regular", "[not regular]",
     "[not regular]", "[not regular]", ""},
    {"LinkToAFile", "C:\\LINK.BBS", "present", "present", "data", "data",
     "[not regular]", ""},
    {"LinkToAReadOnlyFile", "C:\\ROLINK.BBS", "read-only", "read-only",
     "[read-only]", "locked", "[read-only]", ""},
    {"LinkToADirectory", "C:\\DIRLINK", "not regular", "not regular",
     "[not regular]", "[not regular]", "[not regular]", ""},
    {"DanglingLink", "C:\\DANGLING", "not regular", "not regular",
     "[not regular]", "[not regular]", "[not regular]", ""},
    {"LoopingLink", "C:\\LOOP", "not regular", "not regular", "[not regular]",
     "[not regular]", "[not regular]", ""},
    {"Absent", "C:\\Fresh.Bbs", "absent", "absent", "[not found 2]",
     "[not found 2]", "[ok]", "Fresh.Bbs"},
    {"DirectoryOnTheWayAbsent", "C:\\NODIR\\DATA.BBS", "absent", "absent",
     "[not found 3]", "[not found 3]", "[not found 3]", ""},
    {"FileOnTheWay", "C:\\DATA.BBS\\X", "absent", "absent", "[not found 3]",
     "[not found 3]", "[not found 3]", ""},
};

using NameTest = TableTest<NameCase>;
ORVA_ON_EVERY_PLATFORM(NameTest, kNameCases);

TEST_P(NameTest, Probe) {
  EXPECT_EQ(Probe(c().path), c().probe);
  EXPECT_EQ(Probe(c().path, /*exact=*/true), c().probe_exact);
}

TEST_P(NameTest, OpenReadWrite) {
  EXPECT_EQ(ReadAll(c().path, /*for_writing=*/true), c().read_write);
  EXPECT_EQ(OnDisk(), before_);
}

TEST_P(NameTest, OpenRead) {
  EXPECT_EQ(ReadAll(c().path), c().read);
  EXPECT_EQ(OnDisk(), before_);
}

// Create empties the file the name finds, in whatever case, or makes one
// spelled as asked; where it fails nothing changes.
TEST_P(NameTest, Create) {
  std::unique_ptr<File> file;
  Status s = env()->Create(c().path, &file);
  ASSERT_EQ(Outcome(s), c().create);
  HostTree expected = before_;
  if (s.ok()) {
    ASSERT_TRUE(file->Write(Bytes("xy"), 2).ok());
    ASSERT_TRUE(file->Close().ok());
    expected[c().created] = "rw:xy";
  }
  EXPECT_EQ(OnDisk(), expected);
}

// Which entry a name means: the exact spelling, else the first variant in
// byte order; only ASCII letters fold, never the second byte of a
// double-byte character.
struct LookupCase : testing::NamedCase {
  const char* path;
  const char* found;  // what OpenRead reads, or the failure
};

const LookupCase kLookupCases[] = {
    {"ExactSpellingFirst", "C:\\VAR\\abC", "abC"},
    {"ExactSmallSpelling", "C:\\VAR\\abc", "abc"},
    {"FirstVariantInByteOrder", "C:\\VAR\\aBc", "ABC"},
    {"DirectoriesInAnyCase", "C:\\deep\\ER\\X.Y", "deep"},
    {"SmallDriveAndSlashes", "c:/Deep/er/x.Y", "deep"},
    {"DoubleByteName", "C:\\jis\\\x93\x41", "hari"},
    {"SecondByteNotFolded", "C:\\JIS\\\x93\x61", "[not found 2]"},
    {"LetterAfterADoubleByteFolded", "C:\\JIS\\\x83\x41x.txt", "a"},
    {"SecondByteLetterNotFolded", "C:\\JIS\\\x83\x61X.TXT", "[not found 2]"},
    {"LetterAfterHalfWidthKanaFolded", "C:\\JIS\\\xB1" "a.txt", "kana"},
    {"SecondByte5CIsNoSeparator", "C:\\JIS\\\x95\x5C\\memo.txt", "memo"},
    {"DoubleByteDirectory", "C:\\JIS\\\x83\x74\\f.txt", "fu"},
    {"SecondByteOfADirectoryNotFolded", "C:\\JIS\\\x83\x54\\F.TXT",
     "[not found 3]"},
};

using LookupTest = TableTest<LookupCase>;
ORVA_ON_EVERY_PLATFORM(LookupTest, kLookupCases);

TEST_P(LookupTest, FindsTheEntryTheNameMeans) {
  EXPECT_EQ(ReadAll(c().path), c().found);
}

// Rename never replaces anything of the new name in any case; RenameExact
// takes both last components as spelled and leaves other spellings beside.
// A rename moves the entry spelled exactly so to the name spelled exactly
// so, and never replaces an entry of that very name; other spellings of
// either stay where they are.
struct RenameCase : testing::NamedCase {
  const char* from;
  const char* to;
  const char* outcome;
  const char* moved_from;  // the entries on disk before and after
  const char* moved_to;
};

const RenameCase kRenameCases[] = {
    {"AFile", "C:\\NEW.TMP", "C:\\Moved.Tmp", "[ok]", "NEW.TMP", "Moved.Tmp"},
    {"IntoAnotherDirectory", "C:\\NEW.TMP", "C:\\sub\\New.Tmp", "[ok]", "NEW.TMP",
     "SUB/New.Tmp"},
    {"ADirectory", "C:\\SUB", "C:\\MOVED", "[ok]", "SUB", "MOVED"},
    {"AReadOnlyFile", "C:\\LOCKED.BBS", "C:\\KEPT.BBS", "[ok]", "LOCKED.BBS", "KEPT.BBS"},
    {"NameTaken", "C:\\NEW.TMP", "C:\\DATA.BBS", "[error 5]", "", ""},
    {"NameTakenByADirectory", "C:\\NEW.TMP", "C:\\SUB", "[error 5]", "", ""},
    {"NameTakenByADanglingLink", "C:\\NEW.TMP", "C:\\DANGLING", "[error 5]", "", ""},
    {"SourceAbsent", "C:\\NONE.TMP", "C:\\X.TMP", "[not found 2]", "", ""},
    {"SourceDirectoryAbsent", "C:\\NODIR\\NEW.TMP", "C:\\X.TMP", "[not found 3]", "", ""},
    {"TargetDirectoryAbsent", "C:\\NEW.TMP", "C:\\NODIR\\NEW.TMP", "[not found 3]", "", ""},
    {"LeavesOtherSpellings", "C:\\var\\abc", "C:\\var\\aBc", "[ok]", "VAR/abc",
     "VAR/aBc"},
    {"ChangesOnlyTheCase", "C:\\NEW.TMP", "C:\\new.tmp", "[ok]", "NEW.TMP", "new.tmp"},
    {"NameTakenExactly", "C:\\VAR\\abc", "C:\\VAR\\ABC", "[error 5]", "", ""},
    {"SourceOnlyInOtherCase", "C:\\VAR\\aBc", "C:\\VAR\\X", "[not found 2]", "", ""},
};

using RenameTest = TableTest<RenameCase>;
ORVA_ON_EVERY_PLATFORM(RenameTest, kRenameCases);

TEST_P(RenameTest, MovesOneEntryOrNothing) {
  const std::string state = Probe(c().from, /*exact=*/true);
  Status s = env()->RenameExact(c().from, c().to);
  ASSERT_EQ(Outcome(s), c().outcome);
  if (!s.ok()) {
    EXPECT_EQ(OnDisk(), before_);
    return;
  }
  EXPECT_EQ(OnDisk(), Moved(before_, c().moved_from, c().moved_to));
  // The platform's own view follows the move.
  EXPECT_EQ(Probe(c().to, /*exact=*/true), state);
  EXPECT_EQ(Probe(Dos(c().moved_from), /*exact=*/true), "absent");
}

// Delete removes the regular file a name finds; a read-only file, and
// anything that is not a regular file, stays.
struct DeleteCase : testing::NamedCase {
  const char* path;
  const char* outcome;
  const char* gone;         // the entry on disk
  const char* probe_after;  // what the name finds then
};

const DeleteCase kDeleteCases[] = {
    {"InAnyCase", "C:\\data.bbs", "[ok]", "DATA.BBS", "absent"},
    {"TheFirstVariant", "C:\\var\\aBc", "[ok]", "VAR/ABC", "present"},
    {"ALinkNotItsFile", "C:\\link.bbs", "[ok]", "LINK.BBS", "absent"},
    {"ReadOnly", "C:\\LOCKED.BBS", "[read-only]", "", "read-only"},
    {"Directory", "C:\\EMPTY", "[not regular]", "", "not regular"},
    {"Fifo", "C:\\PIPE", "[not regular]", "", "not regular"},
    {"DanglingLink", "C:\\DANGLING", "[not regular]", "", "not regular"},
    {"Absent", "C:\\NONE.BBS", "[not found 2]", "", "absent"},
    {"DirectoryOnTheWayAbsent", "C:\\NODIR\\DATA.BBS", "[not found 3]", "",
     "absent"},
};

using DeleteTest = TableTest<DeleteCase>;
ORVA_ON_EVERY_PLATFORM(DeleteTest, kDeleteCases);

TEST_P(DeleteTest, RemovesOnlyAWritableRegularFile) {
  Status s = env()->Delete(c().path);
  ASSERT_EQ(Outcome(s), c().outcome);
  EXPECT_EQ(OnDisk(), s.ok() ? Without(before_, c().gone) : before_);
  EXPECT_EQ(Probe(c().path), c().probe_after);
}

// CreateDir refuses a name taken in any case; DeleteDir removes only an
// empty directory.
struct DirCase : testing::NamedCase {
  bool create;
  const char* path;
  const char* outcome;
  const char* key;  // the directory made or removed
};

const DirCase kDirCases[] = {
    {"CreateSpelledAsAsked", true, "C:\\NewDir", "[ok]", "NewDir"},
    {"CreateInADirectoryInOtherCase", true, "C:\\sub\\Inner", "[ok]",
     "SUB/Inner"},
    {"CreateNameTakenByADirectory", true, "C:\\empty", "[error 5]", ""},
    {"CreateNameTakenByAFile", true, "C:\\data.bbs", "[error 5]", ""},
    {"CreateNameTakenByADanglingLink", true, "C:\\Dangling", "[error 5]", ""},
    {"CreateParentAbsent", true, "C:\\NODIR\\NEW", "[not found 3]", ""},
    {"DeleteEmptyInAnyCase", false, "C:\\empty", "[ok]", "EMPTY"},
    {"DeleteNotEmpty", false, "C:\\SUB", "[error 5]", ""},
    {"DeleteAFile", false, "C:\\DATA.BBS", "[not regular]", ""},
    {"DeleteALinkToADirectory", false, "C:\\DIRLINK", "[not regular]", ""},
    {"DeleteAbsent", false, "C:\\NONE", "[not found 2]", ""},
    {"DeleteParentAbsent", false, "C:\\NODIR\\NONE", "[not found 3]", ""},
};

using DirTest = TableTest<DirCase>;
ORVA_ON_EVERY_PLATFORM(DirTest, kDirCases);

TEST_P(DirTest, MakesOrRemovesADirectory) {
  Status s = c().create ? env()->CreateDir(c().path)
                        : env()->DeleteDir(c().path);
  ASSERT_EQ(Outcome(s), c().outcome);
  HostTree expected = before_;
  if (s.ok() && c().create) expected[c().key] = "<dir>";
  if (s.ok() && !c().create) expected.erase(c().key);
  EXPECT_EQ(OnDisk(), expected);
  if (s.ok()) {
    EXPECT_EQ(Probe(c().path), c().create ? "not regular" : "absent");
  }
}

// A directory as the programs hold it (a prefix, empty for the current
// directory): ListDir gives every entry with its type, SyncDir flushes it.
struct DirTextCase : testing::NamedCase {
  const char* dir;
  const char* outcome;
  std::vector<std::pair<std::string, EntryType>> listing;
};

std::vector<std::pair<std::string, EntryType>> RootListing() {
  using T = EntryType;
  return {{"DANGLING", T::kLink},   {"DATA.BBS", T::kRegular},
          {"DEEP", T::kDirectory},  {"DIRLINK", T::kLink},
          {"EMPTY", T::kDirectory}, {"JIS", T::kDirectory},
          {"LINK.BBS", T::kLink},   {"LOCKED.BBS", T::kRegular},
          {"LOOP", T::kLink},       {"NEW.TMP", T::kRegular},
          {"PIPE", T::kOther},      {"ROLINK.BBS", T::kLink},
          {"SUB", T::kDirectory},   {"VAR", T::kDirectory}};
}

std::vector<DirTextCase> DirTextCases() {
  using T = EntryType;
  return {
      {"DriveRoot", "C:\\", "[ok]", RootListing()},
      {"CurrentDirectory", "", "[ok]", RootListing()},
      {"InAnyCaseWithoutFinalBackslash", "c:\\var", "[ok]",
       {{"ABC", T::kRegular}, {"Abc", T::kRegular}, {"abC", T::kRegular},
        {"abc", T::kRegular}}},
      {"NamesAsOnDisk", "C:\\jis\\", "[ok]",
       {{"\x83\x41X.TXT", T::kRegular}, {"\x83\x74", T::kDirectory},
        {"\x93\x41", T::kRegular}, {"\x95\x5C", T::kDirectory},
        {"\xB1" "A.TXT", T::kRegular}}},
      {"Empty", "C:\\EMPTY\\", "[ok]", {}},
      {"Absent", "C:\\NONE\\", "[not found 3]", {}},
      {"AFile", "C:\\DATA.BBS\\", "[not found 3]", {}},
  };
}

using DirTextTest = TableTest<DirTextCase>;
ORVA_ON_EVERY_PLATFORM(DirTextTest, DirTextCases());

TEST_P(DirTextTest, ListDir) {
  std::vector<std::pair<std::string, EntryType>> listing;
  Status s = env()->ListDir(c().dir,
                            [&](std::string_view name, EntryType type) {
                              listing.emplace_back(name, type);
                            });
  ASSERT_EQ(Outcome(s), c().outcome);
  std::sort(listing.begin(), listing.end());
  ASSERT_EQ(listing.size(), c().listing.size());
  for (size_t i = 0; i < listing.size(); ++i) {
    EXPECT_EQ(listing[i].first, c().listing[i].first);
    // A listing that does not tell the type says so.
    if (listing[i].second != EntryType::kUnknown) {
      EXPECT_EQ(listing[i].second, c().listing[i].second) << listing[i].first;
    }
  }
}

// ListSpellings gives of the same listing the entries of one name, in any
// letter case, and nothing of a name not there.
TEST_P(DirTextTest, ListSpellings) {
  for (const char* name : {"data.bbs", "LINK.bbs", "Sub", "NONE.BBS"}) {
    std::vector<std::pair<std::string, EntryType>> spellings;
    Status s = env()->ListSpellings(c().dir, name, [&](std::string_view n, EntryType type) {
      spellings.emplace_back(n, type);
    });
    ASSERT_EQ(Outcome(s), c().outcome);
    std::vector<std::string> want;
    for (const auto& [listed, type] : c().listing) {
      if (SameFoldedName(listed, name)) want.push_back(listed);
    }
    ASSERT_EQ(spellings.size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(spellings[i].first, want[i]) << name;
  }
}

TEST_P(DirTextTest, SyncDir) {
  EXPECT_EQ(Outcome(env()->SyncDir(c().dir)), c().outcome);
}

// CopyOwnerAndMode gives `to` the read-only bit of `from`, either way.
struct ModeCase : testing::NamedCase {
  const char* from;
  const char* to;
  const char* to_key;
  const char* to_after;
  const char* probe_after;
};

const ModeCase kModeCases[] = {
    {"ReadOnlyCopied", "C:\\locked.bbs", "C:\\new.tmp", "NEW.TMP", "ro:new",
     "read-only"},
    {"WritableCopied", "C:\\data.bbs", "C:\\locked.bbs", "LOCKED.BBS",
     "rw:locked", "present"},
};

using ModeTest = TableTest<ModeCase>;
ORVA_ON_EVERY_PLATFORM(ModeTest, kModeCases);

TEST_P(ModeTest, CopyOwnerAndMode) {
  ASSERT_TRUE(env()->CopyOwnerAndMode(c().from, c().to).ok());
  HostTree expected = before_;
  expected[c().to_key] = c().to_after;
  EXPECT_EQ(OnDisk(), expected);
  EXPECT_EQ(Probe(c().to), c().probe_after);
}

INSTANTIATE_TEST_SUITE_P(Platforms, EnvContractTest,
                         ::testing::ValuesIn(kPlatforms), testing::CaseName());

// Reads, writes, seeks and the size of one open file, at its position.
TEST_P(EnvContractTest, FileReadWriteSeekSize) {
  std::unique_ptr<File> file;
  ASSERT_TRUE(env()->OpenReadWrite("C:\\data.bbs", &file).ok());
  EXPECT_EQ(file->path(), "C:\\data.bbs");
  uint64_t size = 0;
  ASSERT_TRUE(file->Size(&size).ok());
  EXPECT_EQ(size, 4u);

  uint8_t buf[16] = {};
  size_t got = 0;
  ASSERT_TRUE(file->Read(buf, 2, &got).ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "da");
  ASSERT_TRUE(file->Write(Bytes("TA"), 2).ok());
  ASSERT_TRUE(file->Seek(0).ok());
  // Short only at the end of the file.
  ASSERT_TRUE(file->Read(buf, sizeof buf, &got).ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "daTA");
  ASSERT_TRUE(file->Read(buf, sizeof buf, &got).ok());
  EXPECT_EQ(got, 0u);

  // Beyond the end: nothing to read; a write there leaves zeros between.
  ASSERT_TRUE(file->Seek(100).ok());
  ASSERT_TRUE(file->Read(buf, sizeof buf, &got).ok());
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(file->Seek(6).ok());
  ASSERT_TRUE(file->Write(Bytes("!"), 1).ok());
  ASSERT_TRUE(file->Write(Bytes(""), 0).ok());
  ASSERT_TRUE(file->Size(&size).ok());
  EXPECT_EQ(size, 7u);
  ASSERT_TRUE(file->Sync().ok());
  ASSERT_TRUE(file->Close().ok());

  HostTree expected = before_;
  expected["DATA.BBS"] = std::string("rw:daTA\0\0!", 10);
  EXPECT_EQ(OnDisk(), expected);
}

// Who has a file open: none of the processes looked at before one opens
// it, then that one, for any spelling of the name; nothing is opened
// through a link at the name, and a name that leads nowhere is not found.
TEST_P(EnvContractTest, HoldersOfAFile) {
  FileHolders holders;
  ASSERT_TRUE(env()->HoldersOf("C:\\DATA.BBS", &holders).ok());
  EXPECT_TRUE(holders.seen.empty());
  const FileHolder holder = platform_->HoldOpen("DATA.BBS");
  ASSERT_TRUE(env()->HoldersOf("C:\\data.bbs", &holders).ok());
  ASSERT_EQ(holders.seen.size(), 1u);
  EXPECT_EQ(holders.seen[0].pid, holder.pid);
  EXPECT_EQ(holders.seen[0].command, holder.command);
  EXPECT_FALSE(holders.cut_short);
  ASSERT_TRUE(env()->HoldersOf("C:\\LINK.BBS", &holders).ok());
  EXPECT_TRUE(holders.seen.empty());
  EXPECT_TRUE(env()->HoldersOf("C:\\NONE.BBS", &holders).IsNotFound());
  EXPECT_TRUE(env()->HoldersOf("C:\\NODIR\\NONE.BBS", &holders).IsNotFound());
  EXPECT_EQ(OnDisk(), before_);
}

TEST_P(EnvContractTest, EveryFileCallFailsAfterClose) {
  std::unique_ptr<File> file;
  ASSERT_TRUE(env()->OpenReadWrite("C:\\DATA.BBS", &file).ok());
  ASSERT_TRUE(file->Close().ok());
  uint8_t buf[4];
  size_t got = 0;
  uint64_t size = 0;
  EXPECT_FALSE(file->Read(buf, sizeof buf, &got).ok());
  EXPECT_FALSE(file->Write(Bytes("x"), 1).ok());
  EXPECT_FALSE(file->Size(&size).ok());
  EXPECT_FALSE(file->Seek(0).ok());
  EXPECT_FALSE(file->Sync().ok());
  EXPECT_FALSE(file->Close().ok());
  EXPECT_EQ(OnDisk(), before_);
}

TEST_P(EnvContractTest, AFileOpenedForReadingIsNotWritten) {
  std::unique_ptr<File> file;
  ASSERT_TRUE(env()->OpenRead("C:\\DATA.BBS", &file).ok());
  EXPECT_FALSE(file->Write(Bytes("x"), 1).ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(OnDisk(), before_);
}

}  // namespace
}  // namespace orva
