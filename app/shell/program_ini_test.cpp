/*
 * Tests ProgramIni against a real file in a temporary folder that does not exist yet: the order
 * AddRecent keeps, the five-slot limit of SaveRecentList, how the empty padding of RemoveRecent
 * ends a reloaded list, and the 0 result of a write that cannot succeed.
 */
#include "shell/program_ini.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"
#include "storage/ini_manager.h"

namespace {

class ProgramIniTest : public ::testing::Test {
 protected:
  // Reads one key straight from the file with <missing> as the default, so a test can tell an
  // unwritten slot from a written one.
  std::string Stored(int i) const {
    std::string v;
    CIniManager::GetProfileStringA(path_.c_str(), "RECENTENV", ("RECENTENV" + std::to_string(i)).c_str(), v,
                                   "<missing>");
    return v;
  }
  ScopedTempDir tmp_{"lorwen-progini-"};
  // A settings folder that does not exist yet.
  std::string path_ = tmp_.Path("cfg/lorwen/Kestrel.ini");
  ProgramIni ini_{path_};
};

TEST_F(ProgramIniTest, AddMovesToTheFrontAndOnlyFiveAreWritten) {
  for (const char* p : {"/a.env", "/b.env", "/c.env", "/d.env", "/e.env", "/f.env", "/b.env"}) ini_.AddRecent(p);
  EXPECT_EQ((std::vector<std::string>{"/b.env", "/f.env", "/e.env", "/d.env", "/c.env", "/a.env"}),
            ini_.RecentList());
  ASSERT_EQ(1, ini_.SaveRecentList());
  EXPECT_EQ("/c.env", Stored(4));
  // Slot 5 holds /a.env in memory but is never written, since only five slots are saved.
  EXPECT_EQ("<missing>", Stored(5));
  ProgramIni reread(path_);
  EXPECT_EQ(5, reread.LoadRecentList());
  EXPECT_EQ("/b.env", reread.MostRecent());
}

TEST_F(ProgramIniTest, RemoveKeepsTheLengthSoTheListEndsThere) {
  for (const char* p : {"/a.env", "/b.env", "/a.env", "/c.env"}) ini_.AddRecent(p);
  ini_.RemoveRecent("/a.env");
  // AddRecent had already merged the two /a.env entries, so one empty entry pads the list to
  // three.
  EXPECT_EQ((std::vector<std::string>{"/c.env", "/b.env", ""}), ini_.RecentList());
  ASSERT_EQ(1, ini_.SaveRecentList());
  ProgramIni reread(path_);
  // The empty slot 2 ends the reload after two entries.
  EXPECT_EQ(2, reread.LoadRecentList());
  reread.RemoveRecent("/c.env");
  reread.SaveRecentList();
  ProgramIni again(path_);
  EXPECT_EQ(1, again.LoadRecentList());
  EXPECT_EQ("/b.env", again.MostRecent());
}

TEST_F(ProgramIniTest, FailedWriteStopsTheListWrite) {
  // A plain file named file stands where the settings folder should be, so SaveRecentList cannot
  // write and returns 0.
  ProgramIni blocked(tmp_.Path("file/Kestrel.ini"));
  ASSERT_EQ(0, WriteFileAtomically(tmp_.Path("file").c_str(), "not a folder"));
  blocked.AddRecent("/a.env");
  EXPECT_EQ(0, blocked.SaveRecentList());
}

}  // namespace
