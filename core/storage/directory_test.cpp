/*
 * Tests the directory helpers. A parameterized table checks which paths CheckDirectoryName
 * accepts. A fixture with a fresh temporary folder then runs CheckDirectory, MakeDirectoryCompel
 * and RemoveDirectoryCompel against real trees, including Shift-JIS names, a symbolic link and a
 * file system whose Remove fails for chosen paths.
 */
#include "storage/directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"

namespace {

namespace fs = std::filesystem;

struct NameCase {
  const char* name;
  const char* path;
  int expected;
};

// "/data\\\\shop" contains no "//", and the empty component between the backslashes is skipped, so
// it passes. "//server/share" is refused by the "//" search before any split. In "/data\\a \\shop"
// the component "a " ends in a blank.
const NameCase kNames[] = {
    {"absolute", "/data/shop", 1},
    {"trailing_separator", "/data/shop/", 1},
    {"root", "/", 1},
    {"doubled_backslash_is_skipped", "/data\\\\shop", 1},
    {"japanese", "/データ/表示", 1},
    // 0x7C ('|') is the trail byte of "ポ": no forbidden character.
    {"trail_byte_bar", "/データ/ポスト", 1},
    {"blank_inside", "/my data/shop", 1},
    {"empty", "", 0},
    {"relative", "data/shop", 0},
    {"doubled_slash", "/data//shop", 0},
    {"leading_doubled_slash", "//server/share", 0},
    {"ends_in_blank", "/data/shop ", 0},
    {"middle_component_ends_in_blank", "/data /shop", 0},
    {"backslash_component_ends_in_blank", "/data\\a \\shop", 0},
    {"colon", "/data/c:shop", 0},
    {"star", "/data/*", 0},
    {"question", "/data/sh?p", 0},
    {"less", "/data/<shop", 0},
    {"greater", "/data/shop>", 0},
    {"bar", "/data/a|b", 0},
};

class DirectoryName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DirectoryName, CheckDirectoryName) {
  EXPECT_EQ(GetParam().expected, CheckDirectoryName(GetParam().path)) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Paths, DirectoryName, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(DirectoryNameNull, IsRefused) { EXPECT_EQ(0, CheckDirectoryName(nullptr)); }

// Each test gets its own temporary folder. Touch creates the file through NativePath with the
// content "x".
class DirectoryTree : public ::testing::Test {
 protected:
  void Touch(const std::string& path) { std::ofstream(NativePath(path.c_str())) << "x"; }

  ScopedTempDir tmp_{"directory_test"};
  // This initializer reads tmp_, so tmp_ must stay declared above dir_.
  const std::string dir_ = tmp_.path();
};

TEST_F(DirectoryTree, CheckDirectory) {
  Touch(dir_ + "/file");
  EXPECT_EQ(0, CheckDirectory(dir_.c_str()));
  EXPECT_EQ(0, CheckDirectory((dir_ + "/").c_str()));
  EXPECT_EQ(-1, CheckDirectory((dir_ + "/file").c_str()));
  EXPECT_EQ(-1, CheckDirectory((dir_ + "/missing").c_str()));
  EXPECT_EQ(-1, CheckDirectory(nullptr));
  EXPECT_EQ(-1, CheckDirectory(""));
}

// Listing exactly one entry named "表示" shows that no extra level was created by a wrong split. The
// second call succeeds because every level already passes CheckDirectory.
TEST_F(DirectoryTree, MakeDirectoryCompelCreatesEveryLevel) {
  // "表" and "ソ" end in the byte 0x5C, which must not split the names.
  std::string deep = dir_ + "/表示/ソフト/x";
  EXPECT_EQ(0, MakeDirectoryCompel(deep.c_str()));
  EXPECT_TRUE(DirectoryExists(deep.c_str()));
  std::vector<DirEntry> entries;
  ASSERT_EQ(0, Fs().List(dir_.c_str(), &entries));
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ("表示", entries[0].name);
  EXPECT_EQ(0, MakeDirectoryCompel(deep.c_str()));  // already there

  // The name check refuses this path before any level is created.
  EXPECT_EQ(-2, MakeDirectoryCompel((dir_ + "/bad:name").c_str()));
  EXPECT_FALSE(FileExists((dir_ + "/bad:name").c_str()));
  EXPECT_EQ(-2, MakeDirectoryCompel("relative/dir"));

  Touch(dir_ + "/file");
  // The "file" level is no directory and cannot be made one, so the recheck fails and the result
  // is -1.
  EXPECT_EQ(-1, MakeDirectoryCompel((dir_ + "/file/sub").c_str()));
}

// The final removal only succeeds if the listing also returns the dot-named folder and the
// Shift-JIS names, since any entry left behind would make it fail.
TEST_F(DirectoryTree, RemoveDirectoryCompelRemovesNestedTrees) {
  std::string top = dir_ + "/top";
  ASSERT_EQ(0, MakeDirectoryCompel((top + "/a/b/c").c_str()));
  ASSERT_EQ(0, MakeDirectoryCompel((top + "/.hidden").c_str()));
  ASSERT_EQ(0, MakeDirectoryCompel((top + "/表").c_str()));
  Touch(top + "/f1");
  Touch(top + "/a/f2");
  Touch(top + "/a/b/c/f3");
  Touch(top + "/.hidden/f4");
  Touch(top + "/表/ソ.dat");
  EXPECT_EQ(0, RemoveDirectoryCompel(top.c_str()));
  EXPECT_FALSE(FileExists(top.c_str()));
  EXPECT_TRUE(DirectoryExists(dir_.c_str()));
}

// The link is removed by Remove itself, so the recursion never enters "outside" and "keep"
// survives.
TEST_F(DirectoryTree, RemoveDirectoryCompelNeverFollowsLinks) {
  std::string outside = dir_ + "/outside";
  std::string top = dir_ + "/top";
  ASSERT_EQ(0, MakeDirectoryCompel(outside.c_str()));
  ASSERT_EQ(0, MakeDirectoryCompel(top.c_str()));
  Touch(outside + "/keep");
  fs::create_directory_symlink(outside, top + "/link");
  EXPECT_EQ(0, RemoveDirectoryCompel(top.c_str()));
  EXPECT_FALSE(FileExists(top.c_str()));
  EXPECT_TRUE(FileExists((outside + "/keep").c_str()));
}

// A missing path and a plain file both fail the listing, so the result is -2 and the file is left
// untouched.
TEST_F(DirectoryTree, RemoveDirectoryCompelFailures) {
  EXPECT_EQ(-2, RemoveDirectoryCompel((dir_ + "/missing").c_str()));
  EXPECT_EQ(-2, RemoveDirectoryCompel(nullptr));
  Touch(dir_ + "/file");
  EXPECT_EQ(-2, RemoveDirectoryCompel((dir_ + "/file").c_str()));
  EXPECT_TRUE(FileExists((dir_ + "/file").c_str()));
}

// Forwards every call to the real file system except Remove on paths that contain "locked".
class FailingRemove : public ForwardingFileSystem {
 public:
  FailingRemove() : ForwardingFileSystem(RealFileSystem()) {}
  int Remove(const char* path) override {
    if (std::string(path).find("locked") != std::string::npos) return -1;
    return target_.Remove(path);
  }
};

// Traced: removing "sub" fails as it is a directory, so it is emptied; "locked" stays, so "sub"
// cannot be removed and neither can "top". The -1 comes only from that final removal, while
// "other" is still removed.
TEST_F(DirectoryTree, RemoveDirectoryCompelReportsWhatItCouldNotRemove) {
  std::string top = dir_ + "/top";
  ASSERT_EQ(0, MakeDirectoryCompel((top + "/sub").c_str()));
  Touch(top + "/sub/locked");
  Touch(top + "/other");
  FailingRemove failing;
  SetFileSystemForTesting(&failing);
  EXPECT_EQ(-1, RemoveDirectoryCompel(top.c_str()));
  SetFileSystemForTesting(nullptr);
  EXPECT_TRUE(FileExists((top + "/sub/locked").c_str()));
  EXPECT_FALSE(FileExists((top + "/other").c_str()));
}

}  // namespace
