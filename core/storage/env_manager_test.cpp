/*
 * Tests EnvManager against real marker files and data folders in a temporary directory. A fixture
 * builds D/N.env plus D/N/, and a parameterized table maps each bad marker path to its result and
 * error code, through both SetEnvVariable and the throwing constructor. File-system and prompt
 * substitutes force failures: a marker Stat that fails after the first call, and renames that
 * always fail. The defaults file written by MakeSystemOptionRenew is checked byte for byte and
 * read back as 90 elements.
 */
#include "storage/env_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"
#include "platform/user_prompt.h"
#include "storage/csv_read.h"
#include "storage/csv_scramble.h"
#include "storage/directory.h"
#include "storage/system_option_defaults.h"

namespace {

// Stands in for the message box, records each text and answers IDOK, so the constructor goes on to
// throw.
class RecordingPrompt : public UserPrompt {
 public:
  int MessageBox(const char* text, const char*, unsigned) override {
    shown.push_back(text);
    return IDOK;
  }
  std::vector<std::string> shown;
};

class EnvManagerTest : public ::testing::Test {
 protected:
  // Resetting here also undoes the substitutes when an ASSERT ends a test early.
  void TearDown() override {
    SetFileSystemForTesting(nullptr);
    SetUserPrompt(nullptr);
  }
  // D/name.env and D/name/ below `where` (relative to the test folder).
  std::string MakeEnvironment(const std::string& where, const std::string& name) {
    // `d` ends in '/', so the marker's directory part becomes the expected root. The temporary
    // ofstream creates the empty marker and closes it at the end of its statement.
    std::string d = dir_ + where + "/";
    EXPECT_EQ(0, MakeDirectoryCompel((d + name).c_str()));
    std::ofstream(NativePath((d + name + ".env").c_str()));
    return d + name + ".env";
  }

  ScopedTempDir tmp_{"env_manager_test"};
  const std::string dir_ = tmp_.path();
};

// Traced: "<dir_>/place/Shop.env" splits into the root "<dir_>/place/" and the file "Shop.env",
// whose base before the last '.' is "Shop".
TEST_F(EnvManagerTest, TakesNameRootAndRegistrationDate) {
  std::string marker = MakeEnvironment("/place", "Shop");
  EnvManager env;
  ASSERT_EQ(0, env.SetEnvVariable(marker.c_str()));
  EXPECT_EQ("Shop", env.GetEnvName());
  EXPECT_EQ(dir_ + "/place/", env.GetEnvRoot());
  EXPECT_EQ(env.GetEnvRoot(), env.GetEnvPath());
  FileStatus status;
  ASSERT_EQ(0, Fs().Stat(marker.c_str(), &status));
  EXPECT_EQ(DateTime::FromTimeT(status.created).ToString(), env.GetEnvEntrydate());
  EXPECT_EQ(19u, env.GetEnvEntrydate().size());
  // The environment's paths are built by concatenation.
  EXPECT_TRUE(DirectoryExists((env.GetEnvRoot() + env.GetEnvName()).c_str()));
  // A mail folder built from the root must pass the directory-name check.
  std::string mailDir = env.GetEnvRoot() + env.GetEnvName() + "/MAIL/1";
  EXPECT_EQ(1, CheckDirectoryName(mailDir.c_str()));
  EXPECT_EQ(0, MakeDirectoryCompel(mailDir.c_str()));

  EnvManager copy(env);
  EXPECT_EQ("Shop", copy.GetEnvName());
  EXPECT_EQ(env.GetEnvEntrydate(), copy.GetEnvEntrydate());
}

TEST_F(EnvManagerTest, ShiftJisNamesWithTrailByteBackslash) {
  // "表" and "ソ" end in 0x5C; only '/' separates.
  std::string marker = MakeEnvironment("/表示", "ソフト");
  // The constructor form is used here, so any failure would throw instead of returning a code.
  EnvManager env(marker.c_str());
  EXPECT_EQ("ソフト", env.GetEnvName());
  EXPECT_EQ(dir_ + "/表示/", env.GetEnvRoot());
}

// `result` is SetEnvVariable's return and `code` the error code expected in GetErrMsg.
struct FailureCase {
  const char* name;
  const char* path;  // relative to the test folder unless absolute-looking
  bool relative;     // use `path` as it is
  int result;
  int code;
};

// "/place/Shop" exists but Stat reports a directory, so the result is -4. "/place/.env" opens but
// has an empty base, so the result is -7. "Lonely.env" exists without a "Lonely" folder, so the
// result is -6.
const FailureCase kFailures[] = {
    {"no_directory_part", "Shop.env", true, -2, 9004},
    {"empty", "", true, -2, 9004},
    {"directory_missing", "/nowhere/Shop.env", false, -3, 9003},
    {"marker_missing", "/place/Other.env", false, -4, 9002},
    {"marker_is_a_directory", "/place/Shop", false, -4, 9002},
    {"marker_without_name", "/place/.env", false, -7, 9007},
    {"data_directory_missing", "/place/Lonely.env", false, -6, 9005},
};

class EnvManagerFailure : public EnvManagerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EnvManagerFailure, GivesResultAndCode) {
  MakeEnvironment("/place", "Shop");
  std::ofstream(NativePath((dir_ + "/place/.env").c_str()));
  std::ofstream(NativePath((dir_ + "/place/Lonely.env").c_str()));
  const FailureCase& c = GetParam();
  std::string path = c.relative ? c.path : dir_ + c.path;
  EnvManager env;
  EXPECT_EQ(c.result, env.SetEnvVariable(path.c_str()));
  // The stored text must equal the registered text of the code.
  EXPECT_EQ(c.code, env.GetErrMsg().GetLastCode());
  std::string text;
  CErrMsg::GetErrMsgFromDefined(c.code, text);
  EXPECT_EQ(text, env.GetErrMsg().GetLastMsg());
  if (c.code == 9005) {
    EXPECT_EQ(dir_ + "/place/", env.GetEnvRoot());  // set before the failing step
    EXPECT_EQ("Lonely", env.GetEnvName());
  }

  // The throwing constructor must show exactly one message box, with that same text.
  RecordingPrompt prompt;
  SetUserPrompt(&prompt);
  EXPECT_THROW(EnvManager thrown(path.c_str()), UserAbortException);
  ASSERT_EQ(1u, prompt.shown.size());
  EXPECT_EQ(text, prompt.shown[0]);
}

INSTANTIATE_TEST_SUITE_P(Markers, EnvManagerFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

// A null path is taken as empty text, so there is no directory part.
TEST_F(EnvManagerTest, NullMarkerPath) {
  EnvManager env;
  EXPECT_EQ(-2, env.SetEnvVariable(nullptr));
  EXPECT_EQ(9004, env.GetErrMsg().GetLastCode());
}

// Lets the first `allowed` Stat calls on paths ending in ".env" through and fails every later one.
// The post-decrement makes allowed 1 pass once.
class FailingStatAfter : public ForwardingFileSystem {
 public:
  explicit FailingStatAfter(int allowed) : ForwardingFileSystem(RealFileSystem()), allowed_(allowed) {}
  int Stat(const char* path, FileStatus* status) override {
    if (std::string(path).size() > 4 && std::string(path).substr(std::string(path).size() - 4) == ".env" &&
        allowed_-- <= 0)
      return -1;
    return target_.Stat(path, status);
  }

 private:
  int allowed_;
};

TEST_F(EnvManagerTest, UnreadableCreationTime) {
  std::string marker = MakeEnvironment("/place", "Shop");
  // The marker must pass the first Stat; the test relies on the later Stat for the creation time
  // being the one that fails, so the result is -1 with 9006.
  FailingStatAfter failing(1);  // the marker is seen once, then its status fails
  SetFileSystemForTesting(&failing);
  EnvManager env;
  EXPECT_EQ(-1, env.SetEnvVariable(marker.c_str()));
  EXPECT_EQ(9006, env.GetErrMsg().GetLastCode());
}

// The stored line of a fresh options file, descrambled.
std::string StoredLine(const std::string& path) {
  std::string bytes;
  EXPECT_EQ(0, ReadWholeFile(path.c_str(), &bytes));
  BytesDecode(&bytes);
  return bytes;
}

// Only "place" exists beforehand, so MakeSystemOptionRenew creates the single missing "Shop"
// level.
TEST_F(EnvManagerTest, MakeSystemOptionRenewWritesTheDefaults) {
  std::string root = dir_ + "/place/";
  ASSERT_EQ(0, MakeDirectoryCompel((dir_ + "/place").c_str()));
  EnvManager env;
  ASSERT_EQ(0, env.MakeSystemOptionRenew("Shop", root.c_str()));  // creates Shop/
  std::string path = dir_ + "/place/Shop/systemoption.dat";

  std::string line = StoredLine(path);
  EXPECT_EQ(0u, line.find("\"\",\"\",\"110\",\"0\",\"\",\"\",\"Y\",\"N\",\"\",\"25\",\"\",\"N\",\"N\",\"N\",\"拡張属性A\""))
      << line;
  // The tail ",\"Y2\"\r\n" is 7 bytes, so this finds it at the very end of the line: the last
  // element is the quoted "Y2" and the line ends in CRLF.
  EXPECT_EQ(line.size() - 7, line.find(",\"Y2\"\r\n"));
  EXPECT_EQ(line.size() - 2, line.find("\r\n"));  // one line

  // Reading back must give one line of 90 elements equal to the defaults, then -1 for no further
  // line.
  VelCsvRead reader;
  ASSERT_EQ(1, reader.OpenFile(path.c_str()));
  ASSERT_EQ(90, reader.ReadLine());
  for (int i = 0; i < 90; ++i) EXPECT_STREQ(GetSystemOptionDefault(i).value, reader.GetData(i)) << i;
  EXPECT_EQ(-1, reader.ReadLine());

  // A damaged file is replaced; a root without its final separator works too.
  ASSERT_EQ(0, WriteFileAtomically(path.c_str(), "junk"));
  // "junk" cannot be one record of 90 elements, so it is kept aside before the defaults are
  // written. The root without its final '/' gets one appended.
  ASSERT_EQ(0, env.MakeSystemOptionRenew("Shop", (dir_ + "/place").c_str()));
  EXPECT_EQ(line, StoredLine(path));
}

// Every rename fails, while all other calls reach the real file system.
class FailingRename : public ForwardingFileSystem {
 public:
  FailingRename() : ForwardingFileSystem(RealFileSystem()) {}
  int Rename(const char*, const char*) override { return -1; }
};

TEST_F(EnvManagerTest, MakeSystemOptionRenewFailures) {
  EnvManager env;
  // The parent "missing" does not exist, and only the last level is ever created, so making the
  // folder fails with 9001.
  EXPECT_EQ(-1, env.MakeSystemOptionRenew("Shop", (dir_ + "/missing/level//").c_str()));
  EXPECT_EQ(9001, env.GetErrMsg().GetLastCode());
  EXPECT_STREQ("環境の新規作成に失敗しました", env.GetErrMsg().GetLastMsg());
  EXPECT_EQ(-1, env.MakeSystemOptionRenew(nullptr, dir_.c_str()));
  EXPECT_EQ(-1, env.MakeSystemOptionRenew("Shop", nullptr));

  // A failed write leaves the previous file whole.
  std::string path = dir_ + "/Shop/systemoption.dat";
  ASSERT_EQ(0, MakeDirectoryCompel((dir_ + "/Shop").c_str()));
  ASSERT_EQ(0, WriteFileAtomically(path.c_str(), "previous"));
  // Clearing first ensures the code checked below comes from this call.
  env.GetErrMsg().Clear();
  FailingRename failing;
  SetFileSystemForTesting(&failing);
  // "previous" is not one record of 90 elements, so the call first tries to keep it aside; with
  // renames failing it returns -1 and 9001 whichever step stops it.
  EXPECT_EQ(-1, env.MakeSystemOptionRenew("Shop", (dir_ + "/").c_str()));
  EXPECT_EQ(9001, env.GetErrMsg().GetLastCode());
  // The real file system is restored before the file is read back.
  SetFileSystemForTesting(nullptr);
  std::string contents;
  ASSERT_EQ(0, ReadWholeFile(path.c_str(), &contents));
  EXPECT_EQ("previous", contents);
}

}  // namespace
