/*
 * Tests LogWriter against a file in a temporary directory. Fields collected with SetData are
 * joined by the separator, WriteLineToAll closes a line, and WriteToFile appends every closed line
 * to the file set by SetPath. Without ToBeAvailable(1), the writer keeps no path and writes
 * nothing. A failing file system, swapped in through SetFileSystemForTesting, shows that a failed
 * write keeps the lines for the next call.
 */
#include "storage/log_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"

namespace {

class LogWriterTest : public ::testing::Test {
 protected:
  // Puts the real file system back even when a test stops early, so a replaced one never reaches
  // the next test.
  void TearDown() override { SetFileSystemForTesting(nullptr); }
  std::string Contents() {
    std::string s;
    ReadWholeFile(path_.c_str(), &s);
    return s;
  }
  ScopedTempDir tmp_{"log_writer_test"};
  const std::string dir_ = tmp_.path();
  const std::string path_ = tmp_.Path("smtp.log");
};

TEST_F(LogWriterTest, AppendsSeparatedFieldsAsOneLine) {
  ASSERT_EQ(0, WriteFileAtomically(path_.c_str(), "old\r\n"));
  LogWriter log;
  log.ToBeAvailable(1);
  ASSERT_EQ(0, log.SetPath(path_));
  EXPECT_EQ("old\r\n", Contents());  // an existing file is not changed
  log.SetSeparater(",");
  log.SetData("a");
  log.SetData(5);
  log.SetData(DateTime(2004, 2, 29, 1, 2, 3));
  // With 1 the line ends in "\r\n"; the 0 below leaves "second" without a line end.
  log.WriteLineToAll(1);
  log.SetData("second");
  log.WriteLineToAll(0);
  ASSERT_EQ(0, log.WriteToFile());
  // Appended after the untouched "old\r\n": "a", 5 and the date joined by ",", then "\r\n", then
  // "second" as it stands.
  EXPECT_EQ("old\r\na,5,2004/02/29 01:02:03\r\nsecond", Contents());
  // Nothing collected since: nothing appended.
  ASSERT_EQ(0, log.WriteToFile());
  EXPECT_EQ("old\r\na,5,2004/02/29 01:02:03\r\nsecond", Contents());
}

TEST_F(LogWriterTest, SetPathCreatesTheFile) {
  LogWriter log;
  log.ToBeAvailable(1);
  ASSERT_EQ(0, log.SetPath(path_));
  EXPECT_TRUE(FileExists(path_.c_str()));
  EXPECT_EQ(path_, log.GetPath());
  // A path in a missing directory gives -1 and keeps the earlier path.
  EXPECT_EQ(-1, log.SetPath(dir_ + "/no/such/dir/x.log"));
  EXPECT_EQ(path_, log.GetPath());
}

TEST_F(LogWriterTest, DisabledWriterNeverTouchesTheFile) {
  LogWriter log;
  EXPECT_EQ(0, log.SetPath(path_));
  log.SetData("a");
  log.WriteLineToAll(1);
  EXPECT_EQ(0, log.WriteToFile());
  EXPECT_FALSE(FileExists(path_.c_str()));
  // SetPath returned 0 but stored no path, because the writer was never made available.
  EXPECT_EQ("", log.GetPath());
}

TEST_F(LogWriterTest, WithoutPathTheLinesStayCollected) {
  LogWriter log;
  log.ToBeAvailable(1);
  log.SetData("kept");
  log.WriteLineToAll(1);
  // Without a path the write fails, but the line stays collected for the call after SetPath.
  EXPECT_EQ(-1, log.WriteToFile());
  ASSERT_EQ(0, log.SetPath(path_));
  ASSERT_EQ(0, log.WriteToFile());
  EXPECT_EQ("kept\r\n", Contents());
}

TEST_F(LogWriterTest, FailedWriteKeepsTheLines) {
  struct FailingWrite : ForwardingFileSystem {
    using ForwardingFileSystem::ForwardingFileSystem;
    // Every Write reports 0 bytes written, so WriteToFile sees a failed write.
    size_t Write(FILE*, const void*, size_t) override { return 0; }
  } failing(RealFileSystem());
  LogWriter log;
  log.ToBeAvailable(1);
  ASSERT_EQ(0, log.SetPath(path_));
  log.SetData("line");
  log.WriteLineToAll(1);
  SetFileSystemForTesting(&failing);
  int failed = log.WriteToFile();
  SetFileSystemForTesting(nullptr);
  EXPECT_EQ(-1, failed);
  // The retry on the real file system writes the kept line exactly once.
  ASSERT_EQ(0, log.WriteToFile());
  EXPECT_EQ("line\r\n", Contents());
}

TEST_F(LogWriterTest, ClearBuffers) {
  LogWriter log;
  log.ToBeAvailable(1);
  ASSERT_EQ(0, log.SetPath(path_));
  log.SetSeparater("|");
  log.SetData("dropped");
  log.ClearLineBuffer();
  log.SetData("x");  // first field again: no separator
  log.WriteLineToAll(1);
  log.SetData("gone");
  log.WriteLineToAll(1);
  // Drops the closed lines "x" and "gone" too, so only "y|z" reaches the file.
  log.ClearAllBuffer();
  log.SetData("y");
  log.SetData("z");
  log.WriteLineToAll(1);
  ASSERT_EQ(0, log.WriteToFile());
  EXPECT_EQ("y|z\r\n", Contents());
}

}  // namespace
