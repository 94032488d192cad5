/*
 * Exercises CFileHistory in a real temporary folder, and in one case through a file system that
 * refuses one rename. Each test writes files with Put, runs ExecuteCopy and compares the whole
 * folder, names and contents, through Files. A stray underscore file or an extra generation
 * therefore fails a test just as a wrong content does. TearDown restores the real file system even
 * when a test ends early.
 */
#include "storage/file_history.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"

namespace {

class FileHistoryTest : public ::testing::Test {
 protected:
  void TearDown() override { SetFileSystemForTesting(nullptr); }
  void Put(const std::string& name, const std::string& contents) {
    ASSERT_EQ(0, WriteFileAtomically((dir_ + "/" + name).c_str(), contents));
  }
  // Every file of the folder with its content.
  std::map<std::string, std::string> Files() {
    std::vector<DirEntry> entries;
    Fs().List(dir_.c_str(), &entries);
    std::map<std::string, std::string> files;
    for (auto& e : entries) {
      if (e.isDirectory) continue;
      ReadWholeFile((dir_ + "/" + e.name).c_str(), &files[e.name]);
    }
    return files;
  }
  ScopedTempDir tmp_{"file_history_test"};
  // dir_ and target_ depend on tmp_ being initialised first, which holds only while tmp_ is
  // declared above them.
  const std::string dir_ = tmp_.path();
  const std::string target_ = tmp_.Path("database.dat");
};

TEST_F(FileHistoryTest, RotatesThreeGenerations) {
  Put("database.dat", "current");
  Put("database.001", "old1");
  Put("database.002", "old2");
  Put("database.003", "old3");
  // An underscore file with an unrelated number must be swept, and other.001 shows that another
  // base is left alone.
  Put("_database.007", "leftover");
  Put("other.001", "untouched");
  CFileHistory h;
  ASSERT_EQ(0, h.SetHistoryNum(3));
  ASSERT_EQ(0, h.SetSaveDirPath(dir_, 0));
  ASSERT_EQ(0, h.SetTargetFileName(target_));
  h.ExecuteCopy();
  std::map<std::string, std::string> expected = {{"database.dat", "current"},
                                                 {"database.001", "current"},
                                                 {"database.002", "old1"},
                                                 {"database.003", "old2"},
                                                 {"other.001", "untouched"}};
  // database.003 held old3 and now holds old2: the oldest generation is gone, and no _database.003
  // is left over.
  EXPECT_EQ(expected, Files());
}

TEST_F(FileHistoryTest, FillsUpFromNothing) {
  Put("database.dat", "v1");
  CFileHistory h;
  h.SetHistoryNum(2);
  // With a trailing slash, Generation must not add a second one.
  ASSERT_EQ(0, h.SetSaveDirPath(dir_ + "/", 0));
  ASSERT_EQ(0, h.SetTargetFileName(target_));
  h.ExecuteCopy();
  Put("database.dat", "v2");
  h.ExecuteCopy();
  Put("database.dat", "v3");
  // After three runs with two kept, v1 has been pushed out: 001 holds the latest copy and 002 the
  // one before it.
  h.ExecuteCopy();
  std::map<std::string, std::string> expected = {
      {"database.dat", "v3"}, {"database.001", "v3"}, {"database.002", "v2"}};
  EXPECT_EQ(expected, Files());
}

TEST_F(FileHistoryTest, ZeroGenerationsCopyNothing) {
  Put("database.dat", "current");
  Put("database.001", "old1");
  CFileHistory h;
  ASSERT_EQ(0, h.SetHistoryNum(0));
  ASSERT_EQ(0, h.SetSaveDirPath(dir_, 0));
  ASSERT_EQ(0, h.SetTargetFileName(target_));
  // With 0 kept there is neither rotation nor copy, so old1 stays as it was.
  h.ExecuteCopy();
  std::map<std::string, std::string> expected = {{"database.dat", "current"},
                                                 {"database.001", "old1"}};
  EXPECT_EQ(expected, Files());
}

TEST_F(FileHistoryTest, DefaultKeepsOneGeneration) {
  Put("database.dat", "current");
  Put("database.001", "old1");
  CFileHistory h;
  ASSERT_EQ(0, h.SetSaveDirPath(dir_, 0));
  ASSERT_EQ(0, h.SetTargetFileName(target_));
  // SetHistoryNum is never called, so the member default of one generation applies and old1 is
  // replaced.
  h.ExecuteCopy();
  std::map<std::string, std::string> expected = {{"database.dat", "current"},
                                                 {"database.001", "current"}};
  EXPECT_EQ(expected, Files());
}

TEST_F(FileHistoryTest, FailedRenameIsSkipped) {
  Put("database.dat", "current");
  Put("database.001", "old1");
  Put("database.002", "old2");
  struct RefuseOne : ForwardingFileSystem {
    using ForwardingFileSystem::ForwardingFileSystem;
    int Rename(const char* f, const char* t) override {
      // Only renames away from database.002 fail; renames onto it still go through.
      if (std::string(f).find("/database.002") != std::string::npos) return -1;
      return target_.Rename(f, t);
    }
  } refusing(RealFileSystem());
  CFileHistory h;
  h.SetHistoryNum(3);
  ASSERT_EQ(0, h.SetSaveDirPath(dir_, 0));
  ASSERT_EQ(0, h.SetTargetFileName(target_));
  // Installed after the setters, so only ExecuteCopy sees the refusing file system.
  SetFileSystemForTesting(&refusing);
  h.ExecuteCopy();
  SetFileSystemForTesting(nullptr);
  // 002 stayed where it was and was then overwritten by the old 001.
  std::map<std::string, std::string> expected = {
      {"database.dat", "current"}, {"database.001", "current"}, {"database.002", "old1"}};
  EXPECT_EQ(expected, Files());
}

TEST_F(FileHistoryTest, Setters) {
  CFileHistory h;
  EXPECT_EQ(-1, h.SetHistoryNum(-1));
  EXPECT_EQ(0, h.SetHistoryNum(5));

  // A 300-byte name pushes the path past the 260-byte limit, whatever dir_ is.
  std::string longPath = dir_ + "/" + std::string(300, 'a');
  EXPECT_EQ(-2, h.SetTargetFileName(longPath));
  EXPECT_EQ(-2, h.SetSaveDirPath(longPath, 1));
  // target_ does not exist yet; Put writes it further down.
  EXPECT_EQ(-1, h.SetTargetFileName(target_));  // missing
  EXPECT_EQ(-1, h.SetTargetFileName(dir_));     // a directory
  EXPECT_EQ("", h.GetTargetFileName());

  std::string save = dir_ + "/backup/gen";
  EXPECT_EQ(-1, h.SetSaveDirPath(save, 0));
  EXPECT_FALSE(DirectoryExists(save.c_str()));
  EXPECT_EQ(0, h.SetSaveDirPath(save, 1));
  EXPECT_TRUE(DirectoryExists(save.c_str()));
  EXPECT_EQ(save, h.GetSaveDirPath());
  // The test expects creating a relative directory to fail, and the earlier save directory stays,
  // since SetSaveDirPath stores only on success.
  EXPECT_EQ(-3, h.SetSaveDirPath("relative/dir", 1));
  EXPECT_EQ(save, h.GetSaveDirPath());

  Put("database.dat", "x");
  ASSERT_EQ(0, h.SetTargetFileName(target_));
  h.ExecuteCopy();
  std::string copy;
  ASSERT_EQ(0, ReadWholeFile((save + "/database.001").c_str(), &copy));
  EXPECT_EQ("x", copy);
}

}  // namespace
