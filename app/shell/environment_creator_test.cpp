/*
 * Tests EnvironmentCreator against a real temporary folder. The CreatorTest fixture sends every
 * message box to a ScriptedPrompts, which records each box's caption, text and type and answers
 * from a script. The ValidateTest and ConfirmTest suites are driven by tables of cases.
 * ValidateTest checks the return codes of ValidateNewEnvironment. ConfirmTest checks which
 * questions Confirm asks, in what order, and what it leaves on disk. FailingFolder swaps in a file
 * system whose writes under one folder fail, to show that a failed creation writes no marker.
 */
#include "shell/environment_creator.h"
#include "shell/environment_ini.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include "mailstore/mailstore_test_support.h"
#include "platform/exclusive_file.h"
#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"
#include "shell/environment_session.h"
#include "shell/program_ini.h"
#include "shell/test_prompts_test_support.h"
#include "storage/directory.h"

namespace {

class CreatorTest : public ::testing::Test {
 protected:
  // Registering prompts_ lets Confirm's boxes be recorded and answered. The destructor clears both
  // hooks, so a test that returns early leaves neither the prompts nor a FailingFolder installed
  // for the next test.
  CreatorTest() { SetUserPrompt(&prompts_); }
  ~CreatorTest() override {
    SetUserPrompt(nullptr);
    SetFileSystemForTesting(nullptr);
  }
  // "loc" is not created until MakeLoc, so tests that want a missing location simply skip that
  // call.
  std::string Loc() const { return tmp_.Path("loc"); }
  void MakeLoc() { ASSERT_EQ(0, MakeDirectoryCompel(Loc().c_str())); }

  ScopedTempDir tmp_{"lorwen-creator-"};
  ScriptedPrompts prompts_;
};

// Field name becomes the gtest case name through the lambda that ends the instantiation.
struct ValidateCase {
  const char* name;
  const char* env_name;
  const char* location;  // relative to the test folder, or absolute when it starts with '/'
  int expected;
};

class ValidateTest : public CreatorTest, public ::testing::WithParamInterface<ValidateCase> {};

TEST_P(ValidateTest, Result) {
  // "既存" gets a full environment with its marker, for MarkerExists. "folderonly" is a bare data
  // folder with no marker; it still gives -5.
  MakeLoc();
  ASSERT_EQ(0, EnvironmentCreator::CreateEnvironment("既存", Loc()));
  ASSERT_EQ(0, Fs().MakeDirectory((Loc() + "/folderonly").c_str()));
  const ValidateCase& c = GetParam();
  // "loc/" becomes the temp path plus "/loc/". "missing/deeper" sits under the temp folder, where
  // neither part exists, so it gives -1. "loc/a|b" does not exist either but expects -3, so the
  // character check comes before the existence check.
  std::string location = c.location[0] == '/' ? c.location : tmp_.Path(c.location);
  EXPECT_EQ(c.expected, EnvironmentCreator::ValidateNewEnvironment(c.env_name, location));
}

INSTANTIATE_TEST_SUITE_P(
    Shell, ValidateTest,
    ::testing::Values(ValidateCase{"Plain", "自宅用", "loc", 0},
                      // "ソ" and "表" end in the byte of '\'; they are no separator.
                      ValidateCase{"TrailByteOfBackslash", "ソフト表", "loc", 0},
                      ValidateCase{"TrailingSlashOfLocation", "shop", "loc/", 0},
                      ValidateCase{"EmptyName", "", "loc", -4}, ValidateCase{"FullStop", "shop.v2", "loc", -4},
                      ValidateCase{"TrailingBlank", "shop ", "loc", -4}, ValidateCase{"Slash", "a/b", "loc", -4},
                      ValidateCase{"Backslash", "a\\b", "loc", -4}, ValidateCase{"Asterisk", "a*", "loc", -4},
                      ValidateCase{"BadCharacterInLocation", "shop", "loc/a|b", -3},
                      ValidateCase{"MarkerExists", "既存", "loc", -5},
                      ValidateCase{"DataFolderExists", "folderonly", "loc", -5},
                      ValidateCase{"MissingLocation", "shop", "missing/deeper", -1}),
    [](const ::testing::TestParamInfo<ValidateCase>& info) { return info.param.name; });

// The options table has a single row of 90 fields, and the last field holds "Y2". Each counter
// file holds "0" and each list file is empty.
TEST_F(CreatorTest, NewEnvironmentHoldsDefaultOptionsEmptyListsAndCounters) {
  MakeLoc();
  ASSERT_EQ(0, EnvironmentCreator::CreateEnvironment("Shop", Loc()));
  const std::string data = Loc() + "/Shop";
  mailstore_test::Rows options = mailstore_test::ReadTable(data + "/systemoption.dat");
  ASSERT_EQ(1u, options.size());
  ASSERT_EQ(90u, options[0].size());
  EXPECT_EQ("Y2", options[0][89]);
  for (const char* f : {"/DB/dbseq.dat", "/MAIL/mailseq.dat", "/EXTRACT/extrseq.dat"}) {
    std::string s;
    ASSERT_EQ(0, ReadWholeFile((data + f).c_str(), &s)) << f;
    EXPECT_EQ("0", s) << f;
  }
  for (const char* f : {"/DB/database.dat", "/MAIL/maillist.dat", "/EXTRACT/extrlist.dat"}) {
    // s starts as "x", so an empty result proves the file was read and s was not just left alone.
    std::string s = "x";
    ASSERT_EQ(0, ReadWholeFile((data + f).c_str(), &s)) << f;
    EXPECT_EQ("", s) << f;
  }
  EXPECT_TRUE(FileExists((Loc() + "/Shop.env").c_str()));
  // New environments send List-Unsubscribe, with their own key made now.
  EnvironmentIni ini(data);
  EXPECT_TRUE(ini.LoadListUnsubscribe());
  EXPECT_EQ(32u, ini.LoadUnsubscribeKey(false).size());
  struct stat st {};
  ASSERT_EQ(0, stat((data + "/KestrelT.ini").c_str(), &st));
  // Only the permission bits are compared; 0600 means the owner alone may read or write the file.
  EXPECT_EQ(0600u, st.st_mode & 0777u) << "KestrelT.ini holds the unsubscribe key";
}

// Fails every write into one folder.
class FailingFolder : public ForwardingFileSystem {
 public:
  // Only Open is overridden. Directories are still made, but any file whose path contains part_
  // and is opened for writing fails with ENOSPC; every other open goes to the real file system.
  explicit FailingFolder(std::string part) : ForwardingFileSystem(RealFileSystem()), part_(std::move(part)) {}
  FILE* Open(const char* path, const char* mode) override {
    // With "/EXTRACT/", ".../Shop/EXTRACT/extrlist.dat" opened with a mode starting 'w' fails.
    // Read and append modes pass, because only mode[0] == 'w' is caught.
    if (std::string(path).find(part_) != std::string::npos && mode[0] == 'w') {
      errno = ENOSPC;
      return nullptr;
    }
    return target_.Open(path, mode);
  }

 private:
  std::string part_;
};

TEST_F(CreatorTest, AFailedCreationLeavesNoMarker) {
  MakeLoc();
  FailingFolder fs("/EXTRACT/");
  // The failing file system is removed right after Confirm, so only the creation itself sees the
  // failed writes.
  SetFileSystemForTesting(&fs);
  EXPECT_EQ(0, EnvironmentCreator(prompts_).Confirm("Shop", Loc(), nullptr));
  SetFileSystemForTesting(nullptr);
  // Confirm returns 0, which means the failure was reported in a box; the marker must be absent.
  EXPECT_EQ("何らかの原因で環境の作成に失敗しました", prompts_.Last("環境作成エラー").text);
  EXPECT_FALSE(FileExists((Loc() + "/Shop.env").c_str()));
}

// The questions of the dialog's OK: answers given, boxes expected, result.
struct ConfirmCase {
  const char* name;
  bool location_exists;
  bool existing_environment;
  // Scripted answers are used in order, one per Yes/No question.
  std::vector<int> answers;
  int result;
  std::vector<std::string> captions;
};

// gtest finds this PrintTo by argument-dependent lookup and prints the case name instead of raw
// bytes in failure output.
void PrintTo(const ConfirmCase& c, std::ostream* os) { *os << c.name; }

class ConfirmTest : public CreatorTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(ConfirmTest, Questions) {
  const ConfirmCase& c = GetParam();
  if (c.location_exists) MakeLoc();
  if (c.existing_environment) {
    ASSERT_EQ(0, EnvironmentCreator::CreateEnvironment("Shop", Loc()));
    // old.txt cannot come from a fresh creation. After a replacement it must be gone, which shows
    // the old data folder was removed rather than merged; after a refusal it must still be there.
    ASSERT_EQ(0, WriteFileAtomically((Loc() + "/Shop/old.txt").c_str(), "old"));
  }
  prompts_.Script(c.answers);
  std::string marker;
  EXPECT_EQ(c.result, EnvironmentCreator(prompts_).Confirm("Shop", Loc(), &marker));
  EXPECT_EQ(c.captions, prompts_.Captions());
  // Every scripted answer must be used, so a case cannot pass by asking fewer questions than
  // expected.
  EXPECT_EQ(0u, prompts_.UnusedAnswers());
  for (const auto& box : prompts_.Boxes()) {
    // Every Yes/No box defaults to its second button, No, so pressing Enter never confirms.
    if ((box.type & MB_TYPEMASK) == MB_YESNO) {
      EXPECT_EQ(static_cast<unsigned>(MB_DEFBUTTON2), box.type & MB_DEFMASK);
    }
  }
  if (c.result == 1) {
    EXPECT_EQ(Loc() + "/Shop.env", marker);
    EXPECT_EQ(Loc() + "/Shop\r\nという名称の環境を作成しました", prompts_.Last("環境作成の確認").text);
    EXPECT_FALSE(FileExists((Loc() + "/Shop/old.txt").c_str()));
  } else {
    // On refusal or No nothing is removed: old.txt exists exactly when an environment existed
    // before.
    EXPECT_EQ(c.existing_environment, FileExists((Loc() + "/Shop/old.txt").c_str()));
  }
}

// A plain creation asks nothing and shows only the result box. A missing location costs one
// question. Replacing an environment costs two questions, and a No at either one ends with -1 and
// asks nothing further.
INSTANTIATE_TEST_SUITE_P(
    Shell, ConfirmTest,
    ::testing::Values(
        ConfirmCase{"Plain", true, false, {}, 1, {"環境作成の確認"}},
        ConfirmCase{"MissingLocationMadeOnYes", false, false, {IDYES}, 1, {"ディレクトリ作成の確認", "環境作成の確認"}},
        ConfirmCase{"MissingLocationKeptOnNo", false, false, {IDNO}, -1, {"ディレクトリ作成の確認"}},
        ConfirmCase{"ReplaceAfterTwoYes", true, true, {IDYES, IDYES}, 1,
                    {"環境上書きの警告", "環境上書きの警告（再確認）", "環境作成の確認"}},
        ConfirmCase{"ReplaceRefusedAtTheSecondQuestion", true, true, {IDYES, IDNO}, -1,
                    {"環境上書きの警告", "環境上書きの警告（再確認）"}},
        ConfirmCase{"ReplaceRefusedAtTheFirstQuestion", true, true, {IDNO}, -1, {"環境上書きの警告"}}),
    [](const ::testing::TestParamInfo<ConfirmCase>& info) { return info.param.name; });

TEST_F(CreatorTest, BadNameAndLocationAreRefusedWithTheirMessages) {
  MakeLoc();
  // "a.b" contains '.', so Confirm shows the name message. A relative location shows the location
  // message. Both calls return 0.
  EXPECT_EQ(0, EnvironmentCreator(prompts_).Confirm("a.b", Loc(), nullptr));
  EXPECT_EQ(0, EnvironmentCreator(prompts_).Confirm("shop", "relative", nullptr));
  ASSERT_EQ(2u, prompts_.Boxes().size());
  EXPECT_EQ("作成される環境ﾌｧｲﾙ名が不正です。\r\n「環境の名称」を正しく入力してください。", prompts_.Boxes()[0].text);
  EXPECT_EQ("作成されるディレクトリ名が不正です。\r\n「環境の場所」を正しく入力してください。", prompts_.Boxes()[1].text);
  // The type is compared whole, so the location box carries a stop icon and no buttons other than
  // the default.
  EXPECT_EQ(static_cast<unsigned>(MB_ICONSTOP), prompts_.Boxes()[1].type);
}

TEST_F(CreatorTest, ReplacingAnEnvironmentInUseIsRefused) {
  MakeLoc();
  ASSERT_EQ(0, EnvironmentCreator::CreateEnvironment("Shop", Loc()));
  ProgramIni ini(tmp_.Path("Kestrel.ini"));
  EnvironmentSession session(prompts_, ini);
  ASSERT_EQ(1, session.Open(Loc() + "/Shop.env", nullptr));

  // The open environment of this program: refused before any question.
  EXPECT_EQ(0, EnvironmentCreator(prompts_, &session).Confirm("Shop", Loc(), nullptr));
  EXPECT_EQ((std::vector<std::string>{"環境作成エラー"}), prompts_.Captions());
  // Held by another program: refused after the questions, nothing removed.
  prompts_.Clear();
  prompts_.Script({IDYES, IDYES});
  // Without the session, the creator still finds the environment held once both answers are Yes.
  // The data folder survives and the session stays open.
  EXPECT_EQ(0, EnvironmentCreator(prompts_).Confirm("Shop", Loc(), nullptr));
  EXPECT_EQ("環境作成エラー", prompts_.Captions().back());
  EXPECT_NE(std::string::npos, prompts_.Boxes().back().text.find("使用中"));
  EXPECT_TRUE(FileExists((Loc() + "/Shop/systemoption.dat").c_str()));
  EXPECT_TRUE(session.IsOpen());
}

}  // namespace
