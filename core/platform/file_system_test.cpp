/*
 * Checks the platform file layer in a fresh temporary directory per test. Shift-JIS names must
 * reach the disk as UTF-8 and list back unchanged. AtomicFile rewrites must replace whole files
 * and leave no temporaries, even when FailingFileSystem makes one write, sync, rename or open
 * fail. Rewrites must also keep the target's permissions. TearDown reinstalls the real file
 * system, so a double never outlives its test.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/temp_dir_test_support.h"

namespace {

class FileSystemTest : public testing::Test {
 protected:
  void TearDown() override { SetFileSystemForTesting(nullptr); }
  std::string Path(const std::string& name) const { return tmp_.Path(name); }
  // Lists through RealFileSystem rather than Fs() and sorts, since readdir order is unspecified;
  // any leftover temporary file would show up here.
  std::vector<std::string> Names() const {
    std::vector<DirEntry> entries;
    EXPECT_EQ(0, RealFileSystem().List(dir_.c_str(), &entries));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  ScopedTempDir tmp_{"lorwen-fs-"};
  // Declared after tmp_, so it is initialised from a directory that already exists.
  const std::string dir_ = tmp_.path();
};

TEST_F(FileSystemTest, ShiftJisNamesAreUtf8OnDiskAndListBack) {
  const std::string name = "自宅用表";  // 表 ends in the trail byte 0x5C
  ASSERT_EQ(0, Fs().MakeDirectory(Path(name).c_str()));
  struct stat st;
  // Builds the UTF-8 path by hand and uses the system stat, which proves the name on disk was
  // converted.
  std::string onDisk = dir_ + "/" + reinterpret_cast<const char*>(u8"自宅用表");
  EXPECT_EQ(0, stat(onDisk.c_str(), &st));
  std::vector<DirEntry> entries;
  ASSERT_EQ(0, Fs().List(dir_.c_str(), &entries));
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(name, entries[0].name);
  EXPECT_TRUE(entries[0].isDirectory);
  EXPECT_TRUE(DirectoryExists(Path(name).c_str()));
}

TEST_F(FileSystemTest, WriteAtomicallyReplacesWholeFile) {
  const std::string p = Path("data.dat");
  ASSERT_EQ(0, WriteFileAtomically(p.c_str(), "old content that is longer"));
  ASSERT_EQ(0, WriteFileAtomically(p.c_str(), "new"));
  std::string content;
  ASSERT_EQ(0, ReadWholeFile(p.c_str(), &content));
  EXPECT_EQ("new", content);
  EXPECT_EQ(std::vector<std::string>{"data.dat"}, Names());
  FileStatus st;
  ASSERT_EQ(0, Fs().Stat(p.c_str(), &st));
  EXPECT_EQ(3, st.size);
  EXPECT_FALSE(st.isDirectory);
  // Nonzero whether the file system gives a birth time or Stat falls back to the modification
  // time.
  EXPECT_NE(0, st.created);
}

// A file system that fails one kind of call, as a full disk or a crash
// would make it fail.
class FailingFileSystem : public ForwardingFileSystem {
 public:
  enum Failure { kNone, kWrite, kSync, kRename, kOpen };
  explicit FailingFileSystem(Failure f) : ForwardingFileSystem(RealFileSystem()), failure_(f) {}
  FILE* Open(const char* path, const char* mode) override {
    return failure_ == kOpen ? nullptr : target_.Open(path, mode);
  }
  size_t Write(FILE* s, const void* d, size_t n) override {
    // Half the requested count stands for a full disk; any short write must make the caller abort.
    return failure_ == kWrite ? n / 2 : target_.Write(s, d, n);
  }
  int Sync(FILE* s) override { return failure_ == kSync ? -1 : target_.Sync(s); }
  int Rename(const char* f, const char* t) override {
    return failure_ == kRename ? -1 : target_.Rename(f, t);
  }

 private:
  Failure failure_;
};

struct FailureCase {
  const char* name;
  FailingFileSystem::Failure failure;
};

class AtomicWriteFailure : public FileSystemTest,
                           public testing::WithParamInterface<FailureCase> {};

// For each failure, both a rewrite and a copy of the file onto itself must return -1. The
// unchanged text and the single file name prove that the target was untouched and the temporary
// removed; with kOpen the copy already fails on its source.
TEST_P(AtomicWriteFailure, KeepsOldFileAndLeavesNoTemporary) {
  const std::string p = Path("database.dat");
  ASSERT_EQ(0, WriteFileAtomically(p.c_str(), "customers"));
  FailingFileSystem failing(GetParam().failure);
  SetFileSystemForTesting(&failing);
  EXPECT_EQ(-1, WriteFileAtomically(p.c_str(), "half of the new customers"));
  EXPECT_EQ(-1, CopyFileContents(p.c_str(), p.c_str()));
  SetFileSystemForTesting(nullptr);
  std::string content;
  ASSERT_EQ(0, ReadWholeFile(p.c_str(), &content));
  EXPECT_EQ("customers", content);
  EXPECT_EQ(std::vector<std::string>{"database.dat"}, Names());
}

// Each case fails one step, and the name generator makes the test names end in write, sync, rename
// or open.
INSTANTIATE_TEST_SUITE_P(
    All, AtomicWriteFailure,
    testing::Values(FailureCase{"write", FailingFileSystem::kWrite},
                    FailureCase{"sync", FailingFileSystem::kSync},
                    FailureCase{"rename", FailingFileSystem::kRename},
                    FailureCase{"open", FailingFileSystem::kOpen}),
    [](const testing::TestParamInfo<FailureCase>& i) { return i.param.name; });

TEST_F(FileSystemTest, AbandonedAtomicFileRemovesTemporary) {
  const std::string p = Path("maillist.dat");
  {
    AtomicFile file(p.c_str());
    FILE* fp = file.Open();
    ASSERT_NE(nullptr, fp);
    // The text sits in the stdio buffer or in the temporary file; leaving the scope runs the
    // destructor, whose Abort closes and deletes that file.
    fputs("never committed", fp);
  }
  EXPECT_TRUE(Names().empty());
}

TEST_F(FileSystemTest, CopyAndRemove) {
  const std::string a = Path("a.dat"), b = Path("b.dat");
  // The embedded NUL checks that writing, copying and reading handle data by length, not as C
  // strings.
  ASSERT_EQ(0, WriteFileAtomically(a.c_str(), std::string("x\0y", 3)));
  ASSERT_EQ(0, CopyFileContents(a.c_str(), b.c_str()));
  std::string content;
  ASSERT_EQ(0, ReadWholeFile(b.c_str(), &content));
  EXPECT_EQ(std::string("x\0y", 3), content);
  EXPECT_EQ(0, Fs().Remove(a.c_str()));
  EXPECT_FALSE(FileExists(a.c_str()));
  EXPECT_EQ(-1, ReadWholeFile(a.c_str(), &content));
  EXPECT_EQ(-1, Fs().RemoveDirectory(Path("missing").c_str()));
}

TEST_F(FileSystemTest, RewriteKeepsThePermissionsOfTheFileItReplaces) {
  auto mode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(0, stat(path.c_str(), &st));
    return st.st_mode & 07777u;
  };
  const std::string p = Path("KestrelT.ini");
  ASSERT_EQ(0, WriteFileAtomically(p.c_str(), "[SMTPINFO]\r\n"));
  ASSERT_EQ(0, MakeFileOwnerOnly(p.c_str()));
  // This rewrite does not call SetOwnerOnly; the 0600 survives because Open copies the mode of the
  // file being replaced.
  ASSERT_EQ(0, WriteFileAtomically(p.c_str(), "[SMTPINFO]\r\nLIST_UNSUBSCRIBE_KEY=00\r\n"));
  EXPECT_EQ(0600u, mode(p));
  const std::string copy = Path("copy.ini");
  ASSERT_EQ(0, WriteFileAtomically(copy.c_str(), "x"));
  ASSERT_EQ(0, chmod(copy.c_str(), 0640));
  // The copy takes the mode of the target it replaces, 0640, not the source's 0600.
  ASSERT_EQ(0, CopyFileContents(p.c_str(), copy.c_str()));
  EXPECT_EQ(0640u, mode(copy));
  EXPECT_EQ(-1, MakeFileOwnerOnly(Path("missing.ini").c_str()));
}

// Without the fixture, the real file system handles these null arguments.
TEST(FileSystemNullArguments, AreRefused) {
  EXPECT_EQ(nullptr, Fs().Open(nullptr, "rb"));
  EXPECT_EQ(-1, Fs().Stat(nullptr, nullptr));
  EXPECT_EQ(-1, Fs().List(nullptr, nullptr));
  EXPECT_EQ(-1, WriteFileAtomically(nullptr, "x"));
}

}  // namespace
