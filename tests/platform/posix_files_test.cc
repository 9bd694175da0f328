// The file rules of the POSIX platform, through the real implementation on
// a temporary directory that stands for drive Q:.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/env.h"
#include "common/env_posix.h"
#include "common/text.h"
#include "tests/support/file_state_name.h"
#include "tests/support/host_files.h"
#include "tests/support/named_cases.h"
#include "tests/support/temp_dir.h"

namespace orva {
namespace {

using testing::HostFileExists;
using testing::ListHostDir;
using testing::ReadHostFile;
using testing::StateName;
using testing::TempDir;
using testing::WriteHostFile;

class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { env_ = NewPosixEnv({{'Q', dir_.path()}}); }

  // A DOS path on drive Q:.
  static std::string Q(const std::string& rest) { return "Q:\\" + rest; }
  std::string Host(const std::string& rest) const { return dir_.Sub(rest); }

  std::string Probe(const std::string& path) {
    FileState state;
    Status s = env_->Probe(path, &state);
    if (!s.ok()) return "error " + s.ToString();
    return StateName(state);
  }

  // The whole contents read through the platform, or the failure.
  std::string Contents(const std::string& path) {
    std::unique_ptr<File> f;
    Status s = env_->OpenRead(path, &f);
    if (!s.ok()) return "error " + s.ToString();
    std::string out(1 << 16, '\0');
    size_t got = 0;
    s = f->Read(reinterpret_cast<uint8_t*>(out.data()), out.size(), &got);
    if (!s.ok()) return "error " + s.ToString();
    out.resize(got);
    return out;
  }

  Status CreateWith(const std::string& path, const std::string& bytes) {
    std::unique_ptr<File> f;
    ORVA_RETURN_IF_ERROR(env_->Create(path, &f));
    ORVA_RETURN_IF_ERROR(
        f->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    return f->Close();
  }

  TempDir dir_;
  std::unique_ptr<Env> env_;
};

struct NameCase : testing::NamedCase {
  std::string path;
  std::string contents;  // or the failure
};

const NameCase kNameCases[] = {
    {"Small", "Q:\\orva.cfg", "catalogue"},
    {"Exact", "Q:\\ORVA.CFG", "catalogue"},
    {"Mixed", "Q:\\Orva.Cfg", "catalogue"},
    {"DirectorySmall", "Q:\\sub\\data.bbs", "data"},
    {"DirectoryCapitals", "Q:\\SUB\\DATA.BBS", "data"},
    {"SlashesAndSmallDrive", "q:/sub/DATA.bbs", "data"},
    {"DoubleByteDirectory", "Q:\\\x95\x5c\x8c\x76\x8e\x5a\\memo.TXT", "memo"},
    {"Deep", "Q:\\deep\\eR\\x.y", "deep"},
    // Several variants, none exact: the first in byte order ("Abc").
    {"FirstVariant", "Q:\\variants\\ABC", "Abc"},
    // The exact spelling wins.
    {"ExactVariant", "Q:\\variants\\abC", "abC"},
    {"ExactSmallVariant", "Q:\\variants\\abc", "abc"},
    // 殿 (0x93 0x61) is not a case variant of 貼 (0x93 0x41).
    {"SecondByteNotFolded", "Q:\\\x93\x61",
     "error Runtime error 2: cannot open: Q:\\\x93\x61"},
    {"Absent", "Q:\\nothere.cfg",
     "error Runtime error 2: cannot open: Q:\\nothere.cfg"},
    {"DirectoryAbsent", "Q:\\nodir\\x.cfg",
     "error Runtime error 3: cannot open: Q:\\nodir\\x.cfg"},
};

class PosixNameTest : public PosixFilesTest,
                      public ::testing::WithParamInterface<NameCase> {};

TEST_P(PosixNameTest, MatchesWithoutRegardToCase) {
  WriteHostFile(Host("ORVA.CFG"), "catalogue");
  WriteHostFile(Host("Sub/Data.BBS"), "data");
  WriteHostFile(Host("\x95\x5c\x8c\x76\x8e\x5a/MEMO.txt"), "memo");  // 表計算
  WriteHostFile(Host("\x93\x41"), "other character");  // 貼 (second byte "A")
  WriteHostFile(Host("variants/Abc"), "Abc");
  WriteHostFile(Host("variants/aBC"), "aBC");
  WriteHostFile(Host("variants/abC"), "abC");
  WriteHostFile(Host("variants/abc"), "abc");
  WriteHostFile(Host("Deep/Er/X.Y"), "deep");
  EXPECT_EQ(Contents(GetParam().path), GetParam().contents);
}

INSTANTIATE_TEST_SUITE_P(Names, PosixNameTest, ::testing::ValuesIn(kNameCases),
                         testing::CaseName());

TEST_F(PosixFilesTest, DriveLetters) {
  WriteHostFile(Host("BBS/orva.cfg"), "on Q");
  EXPECT_EQ(Contents("Q:\\BBS\\orva.cfg"), "on Q");
  EXPECT_EQ(Contents("q:\\bbs\\ORVA.CFG"), "on Q");
  // A drive has no parent directory: ".." never leaves it.
  std::string base = dir_.path().substr(dir_.path().rfind('/') + 1);
  EXPECT_EQ(Contents("Q:\\BBS\\..\\BBS\\orva.cfg"), "on Q");
  EXPECT_EQ(Contents("Q:\\..\\" + base + "\\BBS\\orva.cfg"),
            "error Runtime error 3: cannot open: Q:\\..\\" + base +
                "\\BBS\\orva.cfg");
  EXPECT_EQ(Contents("Q:\\BBS\\..\\..\\" + base + "\\BBS\\orva.cfg")
                .substr(0, 21),
            "error Runtime error 3");
  // A drive that is not mapped is the root of the host file system.
  EXPECT_EQ(Contents("P:" + Host("BBS/orva.cfg")), "on Q");
  // Without a drive letter the path is relative to the current directory.
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  EXPECT_EQ(Contents("bbs\\orva.cfg"), "on Q");
  EXPECT_EQ(Contents("BBS/ORVA.cfg"), "on Q");
  ASSERT_EQ(::chdir(cwd), 0);
  ::free(cwd);
}

struct ProbeCase : testing::NamedCase {
  const char* path;   // on drive Q:
  const char* state;
  bool read_write;    // OpenReadWrite succeeds
  bool read;          // OpenRead succeeds
};

const ProbeCase kProbeCases[] = {
    {"Plain", "PLAIN.CFG", "present", true, true},
    {"ReadOnly", "ReadOnly.cfg", "read-only", false, true},
    // Without the owner's write bit a file is read-only, also for root and
    // also when group and others may write.
    {"GroupMayWrite", "groupwrite.cfg", "read-only", false, true},
    {"Directory", "ADIR", "not regular", false, false},
    {"Fifo", "fifo.cfg", "not regular", false, false},
    {"DanglingLink", "dangling.cfg", "not regular", false, false},
    {"LoopingLink", "loop.cfg", "not regular", false, false},
    {"LinkToFile", "link.cfg", "present", true, true},
    {"Absent", "absent.cfg", "absent", false, false},
    {"DirectoryAbsent", "nodir\\absent.cfg", "absent", false, false},
};

class PosixProbeTest : public PosixFilesTest,
                       public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(PosixProbeTest, StatesAndOpening) {
  WriteHostFile(Host("plain.cfg"), "plain");
  WriteHostFile(Host("readonly.cfg"), "read-only", 0444);
  WriteHostFile(Host("groupwrite.cfg"), "group", 0466);
  ASSERT_EQ(::mkdir(Host("adir").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(Host("fifo.cfg").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("nowhere", Host("dangling.cfg").c_str()), 0);
  ASSERT_EQ(::symlink("loop.cfg", Host("loop.cfg").c_str()), 0);
  ASSERT_EQ(::symlink("plain.cfg", Host("link.cfg").c_str()), 0);

  const ProbeCase& c = GetParam();
  EXPECT_EQ(Probe(Q(c.path)), c.state);
  std::unique_ptr<File> f;
  Status rw = env_->OpenReadWrite(Q(c.path), &f);
  EXPECT_EQ(rw.ok(), c.read_write) << rw.ToString();
  if (!rw.ok()) {
    // "Cannot be opened", never a run-time error.
    EXPECT_TRUE(rw.IsUnopenable()) << rw.ToString();
    EXPECT_EQ(rw.IsReadOnly(), std::string(c.state) == "read-only");
    EXPECT_EQ(rw.IsNotRegular(), std::string(c.state) == "not regular");
    EXPECT_EQ(rw.IsNotFound(), std::string(c.state) == "absent");
    EXPECT_EQ(rw.path(), Q(c.path));  // messages show the DOS text
  }
  f.reset();
  Status r = env_->OpenRead(Q(c.path), &f);
  EXPECT_EQ(r.ok(), c.read) << r.ToString();
  if (!r.ok()) {
    EXPECT_TRUE(r.IsUnopenable()) << r.ToString();
  }
  EXPECT_EQ(ReadHostFile(Host("readonly.cfg")), "read-only");
}

INSTANTIATE_TEST_SUITE_P(Entries, PosixProbeTest, ::testing::ValuesIn(kProbeCases),
                         testing::CaseName());

TEST_F(PosixFilesTest, DevicesAndSocketsAreNoFiles) {
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = Host("SOCK");
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  for (const std::string& path : {std::string("/dev/null"), Q("sock")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Probe(path), "not regular");
    std::unique_ptr<File> f;
    EXPECT_TRUE(env_->OpenReadWrite(path, &f).IsNotRegular());
    EXPECT_TRUE(env_->OpenRead(path, &f).IsNotRegular());
    EXPECT_TRUE(env_->Create(path, &f).IsNotRegular());
    EXPECT_TRUE(env_->Delete(path).IsNotRegular());
  }
  ::close(sock);
  struct stat st;
  EXPECT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(PosixFilesTest, CreateUsesTheExistingCaseVariantAndRespectsReadOnly) {
  WriteHostFile(Host("ORVA01.BAK"), "old contents");
  WriteHostFile(Host("ORVA02.BAK"), "protected", 0444);
  ASSERT_EQ(::mkdir(Host("ORVA03.BAK").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(Host("ORVA04.BAK").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("target.dat", Host("ORVA05.BAK").c_str()), 0);
  ASSERT_EQ(::symlink("ORVA02.BAK", Host("ORVA06.BAK").c_str()), 0);

  ASSERT_TRUE(CreateWith(Q("orva01.bak"), "new").ok());
  EXPECT_EQ(ReadHostFile(Host("ORVA01.BAK")), "new");

  Status s = CreateWith(Q("orva02.bak"), "x");
  EXPECT_TRUE(s.IsReadOnly()) << s.ToString();
  EXPECT_EQ(s.reason(), "read-only: its owner has no write permission");
  EXPECT_EQ(ReadHostFile(Host("ORVA02.BAK")), "protected");
  // A link to a read-only file is told as a link.
  s = CreateWith(Q("orva06.bak"), "x");
  EXPECT_TRUE(s.IsReadOnly()) << s.ToString();
  EXPECT_EQ(s.reason(), "a symbolic link to a file that is read-only: its owner has no write "
                        "permission");

  s = CreateWith(Q("orva03.bak"), "x");
  EXPECT_TRUE(s.IsNotRegular()) << s.ToString();
  // A FIFO is refused without hanging and nothing is written into it.
  s = CreateWith(Q("orva04.bak"), "x");
  EXPECT_TRUE(s.IsNotRegular()) << s.ToString();
  // A dangling link is refused; nothing is created through it.
  s = CreateWith(Q("orva05.bak"), "x");
  EXPECT_TRUE(s.IsNotRegular()) << s.ToString();
  EXPECT_FALSE(HostFileExists(Host("target.dat")));

  ASSERT_TRUE(CreateWith(Q("New.Dat"), "made").ok());
  EXPECT_EQ(ReadHostFile(Host("New.Dat")), "made");
  s = CreateWith(Q("nodir\\x.dat"), "x");
  EXPECT_TRUE(s.IsNotFound()) << s.ToString();
  EXPECT_EQ(s.number(), 3);

  EXPECT_EQ(ListHostDir(dir_.path()),
            (std::vector<std::string>{"New.Dat", "ORVA01.BAK", "ORVA02.BAK",
                                      "ORVA03.BAK", "ORVA04.BAK",
                                      "ORVA05.BAK", "ORVA06.BAK"}));
}

TEST_F(PosixFilesTest, RenameNeverReplaces) {
  WriteHostFile(Host("ORVA0003.txt"), "three");
  WriteHostFile(Host("ORVA0002.TXT"), "two");
  WriteHostFile(Host("ORVA0005.txt"), "five");

  // Onto the exact name of an existing file: refused, nothing changes.
  Status s = env_->RenameExact(Q("ORVA0003.txt"), Q("ORVA0005.txt"));
  EXPECT_EQ(s.number(), 5) << s.ToString();
  EXPECT_EQ(ReadHostFile(Host("ORVA0003.txt")), "three");
  EXPECT_EQ(ReadHostFile(Host("ORVA0005.txt")), "five");

  // Another spelling of a name stays beside the new one.
  ASSERT_TRUE(env_->RenameExact(Q("ORVA0003.txt"), Q("ORVA0002.txt")).ok());
  EXPECT_EQ(ListHostDir(dir_.path()),
            (std::vector<std::string>{"ORVA0002.TXT", "ORVA0002.txt", "ORVA0005.txt"}));

  s = env_->RenameExact(Q("ORVA0009.txt"), Q("ORVA0008.txt"));
  EXPECT_TRUE(s.IsNotFound()) << s.ToString();
  EXPECT_EQ(s.number(), 2);
  s = env_->RenameExact(Q("ORVA0002.txt"), Q("nodir\\ORVA0002.txt"));
  EXPECT_EQ(s.number(), 3) << s.ToString();
  EXPECT_EQ(ReadHostFile(Host("ORVA0002.txt")), "three");
}

TEST_F(PosixFilesTest, DeleteRemovesOnlyRegularWritableFiles) {
  WriteHostFile(Host("ORVA01.$$$"), "left over");
  WriteHostFile(Host("KEEP.DAT"), "keep", 0444);
  ASSERT_EQ(::mkdir(Host("ADIR").c_str(), 0755), 0);

  ASSERT_TRUE(env_->Delete(Q("orva01.$$$")).ok());
  EXPECT_FALSE(HostFileExists(Host("ORVA01.$$$")));
  Status s = env_->Delete(Q("orva01.$$$"));
  EXPECT_TRUE(s.IsNotFound()) << s.ToString();
  EXPECT_EQ(s.number(), 2);
  // A read-only file is not deleted, as on DOS.
  s = env_->Delete(Q("keep.dat"));
  EXPECT_EQ(s.number(), 5) << s.ToString();
  EXPECT_EQ(ReadHostFile(Host("KEEP.DAT")), "keep");
  s = env_->Delete(Q("adir"));
  EXPECT_EQ(s.number(), 5) << s.ToString();
  EXPECT_TRUE(HostFileExists(Host("ADIR")));
}

// After a case-insensitive lookup the directory's listing is held in
// memory; it must follow this process's own creates, renames and deletes.
TEST_F(PosixFilesTest, HeldListingFollowsOwnChanges) {
  WriteHostFile(Host("DB/ORVA01.BBS"), "data");
  WriteHostFile(Host("DB/ORVA0003.TXT"), "three");
  EXPECT_EQ(Probe(Q("db\\orva01.bbs")), "present");  // listing now held

  ASSERT_TRUE(CreateWith(Q("db\\orva01.bak"), "new").ok());
  EXPECT_EQ(Probe(Q("DB\\ORVA01.BAK")), "present");
  // A second create in another case writes the same file, never a second.
  ASSERT_TRUE(CreateWith(Q("DB\\ORVA01.Bak"), "newer").ok());
  EXPECT_EQ(ListHostDir(Host("DB")),
            (std::vector<std::string>{"ORVA0003.TXT", "ORVA01.BBS",
                                      "orva01.bak"}));
  EXPECT_EQ(ReadHostFile(Host("DB/orva01.bak")), "newer");

  ASSERT_TRUE(env_->RenameExact(Q("db\\ORVA0003.TXT"), Q("db\\orva0002.txt")).ok());
  EXPECT_EQ(Probe(Q("DB\\ORVA0003.TXT")), "absent");
  EXPECT_EQ(Probe(Q("DB\\ORVA0002.TXT")), "present");
  // The renamed-away name is free again; the new one is taken.
  ASSERT_TRUE(env_->RenameExact(Q("db\\orva0002.txt"), Q("db\\ORVA0003.txt")).ok());
  EXPECT_EQ(env_->RenameExact(Q("db\\ORVA01.BBS"), Q("DB\\ORVA0003.txt")).number(), 5);

  ASSERT_TRUE(env_->Delete(Q("db\\ORVA01.BAK")).ok());
  EXPECT_EQ(Probe(Q("db\\orva01.bak")), "absent");
  ASSERT_TRUE(CreateWith(Q("DB\\ORVA01.BAK"), "again").ok());
  EXPECT_EQ(ListHostDir(Host("DB")),
            (std::vector<std::string>{"ORVA0003.txt", "ORVA01.BAK",
                                      "ORVA01.BBS"}));
  EXPECT_EQ(Contents(Q("db\\orva01.bak")), "again");
}

TEST_F(PosixFilesTest, OtherFailuresAreRuntimeErrors) {
  // A name longer than the file system allows says nothing about whether
  // the file exists: it must not pass for an absent file.
  std::string long_name(300, 'x');
  FileState state;
  Status s = env_->Probe(Q(long_name), &state);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.kind(), Status::Kind::kRuntime) << s.ToString();
  std::unique_ptr<File> f;
  s = env_->OpenReadWrite(Q(long_name), &f);
  EXPECT_EQ(s.kind(), Status::Kind::kRuntime) << s.ToString();
  s = env_->Create(Q(long_name), &f);
  EXPECT_EQ(s.kind(), Status::Kind::kRuntime) << s.ToString();

  // A read that fails with an I/O error is a run-time error too.
  if (!env_->OpenRead("/proc/self/mem", &f).ok()) {
    GTEST_SKIP() << "no /proc/self/mem to fail a read on";
  }
  uint8_t buf[16];
  size_t got = 0;
  s = f->Read(buf, sizeof buf, &got);
  EXPECT_EQ(s.kind(), Status::Kind::kRuntime) << s.ToString();
  EXPECT_EQ(s.number(), 100);
}

TEST_F(PosixFilesTest, FilesReadWriteSizeSeek) {
  ASSERT_TRUE(CreateWith(Q("rec.dat"), "0123456789").ok());
  std::unique_ptr<File> f;
  ASSERT_TRUE(env_->OpenReadWrite(Q("REC.DAT"), &f).ok());
  uint64_t size = 0;
  ASSERT_TRUE(f->Size(&size).ok());
  EXPECT_EQ(size, 10u);
  ASSERT_TRUE(f->Seek(8).ok());
  uint8_t buf[8];
  size_t got = 0;
  ASSERT_TRUE(f->Read(buf, sizeof buf, &got).ok());
  EXPECT_EQ(got, 2u);  // short only at the end of the file
  ASSERT_TRUE(f->Seek(2).ok());
  ASSERT_TRUE(f->Write(reinterpret_cast<const uint8_t*>("ab"), 2).ok());
  ASSERT_TRUE(f->Sync().ok());
  ASSERT_TRUE(f->Close().ok());
  EXPECT_FALSE(f->Close().ok());
  EXPECT_EQ(ReadHostFile(Host("rec.dat")), "01ab456789");
  ASSERT_TRUE(env_->SyncDir(Q("")).ok());
  ASSERT_TRUE(env_->SyncDir("").ok());
}

TEST_F(PosixFilesTest, LocksAreExclusive) {
  WriteHostFile(Host("DB/ORVA01.BBS"), "data");
  ASSERT_EQ(::mkfifo(Host("DB/FIFO").c_str(), 0666), 0);
  std::unique_ptr<FileLock> first, second;
  ASSERT_TRUE(env_->Lock(Q("db\\orva01.bbs"), &first).ok());
  Status s = env_->Lock(Q("DB\\ORVA01.BBS"), &second);
  EXPECT_TRUE(s.IsBusy()) << s.ToString();
  first.reset();
  EXPECT_TRUE(env_->Lock(Q("DB\\ORVA01.BBS"), &second).ok());
  EXPECT_TRUE(env_->Lock(Q("db"), &first).ok());  // a directory as well
  EXPECT_TRUE(env_->Lock(Q("DB\\ORVA02.BBS"), &first).IsNotFound());
  EXPECT_TRUE(env_->Lock(Q("DB\\FIFO"), &first).IsNotRegular());
}

TEST_F(PosixFilesTest, CurrentDirectoryAndResolveDir) {
  char* saved = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  std::string cwd;
  ASSERT_TRUE(env_->GetCurrentDir(&cwd).ok());
  char* real = ::realpath(dir_.path().c_str(), nullptr);
  EXPECT_EQ(cwd, real);
  // Unset or empty: the current directory with "/" appended.
  ::unsetenv("ORVA_TEST_DIR");
  std::string resolved;
  ASSERT_TRUE(ResolveDir(env_.get(), "ORVA_TEST_DIR", &resolved).ok());
  EXPECT_EQ(resolved, std::string(real) + "/");
  ::setenv("ORVA_TEST_DIR", "", 1);
  ASSERT_TRUE(ResolveDir(env_.get(), "ORVA_TEST_DIR", &resolved).ok());
  EXPECT_EQ(resolved, std::string(real) + "/");
  // Set: the value as it is, without a separator added.
  ::setenv("ORVA_TEST_DIR", "C:\\BBS", 1);
  ASSERT_TRUE(ResolveDir(env_.get(), "ORVA_TEST_DIR", &resolved).ok());
  EXPECT_EQ(resolved, "C:\\BBS");
  ::unsetenv("ORVA_TEST_DIR");
  ::free(real);
  // The root keeps its single "/".
  ASSERT_EQ(::chdir("/"), 0);
  ASSERT_TRUE(env_->GetCurrentDir(&cwd).ok());
  EXPECT_EQ(cwd, "/");
  ASSERT_TRUE(ResolveDir(env_.get(), "ORVA_TEST_DIR", &resolved).ok());
  EXPECT_EQ(resolved, "/");
  ASSERT_EQ(::chdir(saved), 0);
  ::free(saved);
}

}  // namespace
}  // namespace orva
