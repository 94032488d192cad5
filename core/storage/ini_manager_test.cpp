/*
 * Checks CIniManager on real files in a temporary folder made for each test. Put lays out a file's
 * exact bytes, the static or kept-section methods run on it, and Contents compares the bytes that
 * result. Reading cases cover matching without case, trimming, quotes, defaults, hex and
 * non-numeric integers, and the 4,095-byte cut. Writing cases cover in-place updates, new keys and
 * sections, deletion, CR LF ends and line breaks in values. BreakOne, installed with
 * SetFileSystemForTesting, makes one step of a save fail, and the fixture resets that hook with
 * nullptr.
 */
#include "storage/ini_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"

namespace {

class IniTest : public ::testing::Test {
 protected:
  // Runs after every test, also one ended early by a failed ASSERT, so no later test starts with a
  // test file system still installed.
  void TearDown() override { SetFileSystemForTesting(nullptr); }
  // An ASSERT inside a void helper ends only the helper, so a failed Put is reported but the test
  // body still runs.
  void Put(const std::string& contents) { ASSERT_EQ(0, WriteFileAtomically(path_.c_str(), contents)); }
  std::string Contents() {
    std::string s;
    ReadWholeFile(path_.c_str(), &s);
    return s;
  }
  std::vector<std::string> DirectoryNames() {
    std::vector<DirEntry> entries;
    Fs().List(dir_.c_str(), &entries);
    std::vector<std::string> names;
    for (auto& e : entries) names.push_back(e.name);
    return names;
  }
  const char* file() { return path_.c_str(); }
  // Declared before dir_ and path_ because members are built in declaration order, and both of
  // them read their paths from tmp_.
  ScopedTempDir tmp_{"ini_manager_test"};
  const std::string dir_ = tmp_.path();
  const std::string path_ = tmp_.Path("KestrelT.ini");
};

TEST_F(IniTest, ReadsWithoutRegardToCaseAndTrimsValues) {
  Put("; settings\r\n"
      "[SMTPINFO]\r\n"
      "SENDMAIL_DELAY = 500 \r\n"
      "Name=\"  quoted  \"\r\n"
      "Empty=\r\n"
      "Hex=0x1F\r\n"
      "Negative=-12\r\n"
      "Junk=abc\r\n"
      "[popinfo]\n"
      "LAST_UID=uid-1\n");
  std::string value;
  // Section and key differ in case from the file, and the blanks around " 500 " are removed, so
  // 500 comes back instead of 7.
  EXPECT_EQ(500, CIniManager::GetProfileIntA(file(), "smtpinfo", "sendmail_delay", 7));
  EXPECT_EQ(1, CIniManager::GetProfileStringA(file(), "SmtpInfo", "SENDMAIL_DELAY", value, ""));
  EXPECT_EQ("500", value);
  EXPECT_EQ(1, CIniManager::GetProfileStringA(file(), "SMTPINFO", "Name", value, ""));
  // Only the enclosing quotes go; the blanks inside them stay.
  EXPECT_EQ("  quoted  ", value);
  // The [popinfo] lines end in a bare LF and are still read.
  EXPECT_EQ(1, CIniManager::GetProfileStringA(file(), "POPINFO", "last_uid", value, ""));
  EXPECT_EQ("uid-1", value);
  // 0x1F is 1 * 16 + 15 = 31.
  EXPECT_EQ(31, CIniManager::GetProfileIntA(file(), "SMTPINFO", "Hex", 0));
  EXPECT_EQ(-12, CIniManager::GetProfileIntA(file(), "SMTPINFO", "Negative", 0));
  // Text that is no number gives 0, not the default 9; only the empty value on the next line falls
  // back to the default.
  EXPECT_EQ(0, CIniManager::GetProfileIntA(file(), "SMTPINFO", "Junk", 9));
  EXPECT_EQ(9, CIniManager::GetProfileIntA(file(), "SMTPINFO", "Empty", 9));
}

TEST_F(IniTest, EmptyOrMissingValuesGiveTheDefault) {
  Put("[S]\r\nEmpty=\r\n");
  std::string value = "stale";
  // The empty value yields the empty default, so the result is 0 and "stale" is replaced.
  EXPECT_EQ(0, CIniManager::GetProfileStringA(file(), "S", "Empty", value, ""));
  EXPECT_EQ("", value);
  // A null default counts as empty text.
  EXPECT_EQ(0, CIniManager::GetProfileStringA(file(), "S", "Missing", value, nullptr));
  EXPECT_EQ(1, CIniManager::GetProfileStringA(file(), "S", "Missing", value, "dflt"));
  EXPECT_EQ("dflt", value);
  // Empty exists only in [S], so [Other] gives the default.
  EXPECT_EQ(1, CIniManager::GetProfileStringA(file(), "Other", "Empty", value, "d2"));
  EXPECT_EQ("d2", value);
  // A missing file and an empty file name both give the default.
  EXPECT_EQ(42, CIniManager::GetProfileIntA((dir_ + "/none.ini").c_str(), "S", "K", 42));
  EXPECT_EQ(42, CIniManager::GetProfileIntA("", "S", "K", 42));
}

TEST_F(IniTest, KeysOutsideTheirSectionOrCommentedOutAreNotFound) {
  Put("Top=1\r\n[A]\r\n;K=2\r\nK2=3\r\n[B]\r\nK=4\r\n[A]\r\nK=5\r\n");
  // Top=1 comes before any header, so it belongs to no section, not even the one named "".
  EXPECT_EQ(0, CIniManager::GetProfileIntA(file(), "", "Top", 0));
  // Only the first [A] counts.
  EXPECT_EQ(-1, CIniManager::GetProfileIntA(file(), "A", "K", -1));
  // K2 sits in the first [A] after the line ;K=2, which is a comment and not a key.
  EXPECT_EQ(3, CIniManager::GetProfileIntA(file(), "A", "K2", -1));
  EXPECT_EQ(4, CIniManager::GetProfileIntA(file(), "B", "K", -1));
}

TEST_F(IniTest, LongValuesAreCutAt4095BytesWithoutSplittingACharacter) {
  std::string ascii(5000, 'a');
  std::string kanji;
  // Each character takes two bytes, so 2,100 of them are 4,200 bytes, past the limit in both
  // values.
  for (int i = 0; i < 2100; ++i) kanji += "漢";
  Put("[S]\r\nA=" + ascii + "\r\nK=x" + kanji + "\r\n");
  std::string value;
  CIniManager::GetProfileStringA(file(), "S", "A", value, "");
  // 5,000 bytes are cut to 4,095: the 4,096-byte buffer less its NUL.
  EXPECT_EQ(std::string(4095, 'a'), value);
  CIniManager::GetProfileStringA(file(), "S", "K", value, "");
  // "x" and 2047 characters fill 4095 bytes exactly.
  EXPECT_EQ(4095u, value.size());
  Put("[S]\r\nK=" + kanji + "\r\n");
  CIniManager::GetProfileStringA(file(), "S", "K", value, "");
  EXPECT_EQ(4094u, value.size());  // the 2048th character would need byte 4096
}

TEST_F(IniTest, WritingCreatesTheFileAndKeepsOtherLines) {
  ASSERT_EQ(1, CIniManager::WriteProfileInt(file(), "HISTORY", "SAVE_MAX", 1));
  // The missing file is created holding just the new section and key, with CR LF ends.
  EXPECT_EQ("[HISTORY]\r\nSAVE_MAX=1\r\n", Contents());

  // Everything after the "=" of the X line, "; not a comment" included, belongs to its value and
  // is replaced whole.
  Put("; keep me\r\n[A]\r\nX = 1 ; not a comment\r\n\r\n[B]\r\nY=2\r\n");
  // Lower-case section and key still match, and the rewritten line keeps the file's spelling X.
  ASSERT_EQ(1, CIniManager::WriteProfileStringA(file(), "a", "x", "new"));
  // Z goes right after X, ahead of the blank line that comes before [B].
  ASSERT_EQ(1, CIniManager::WriteProfileStringA(file(), "A", "Z", "3"));
  // [C] is new, so it goes to the end of the file after a blank line.
  ASSERT_EQ(1, CIniManager::WriteProfileInt(file(), "C", "N", -7));
  EXPECT_EQ("; keep me\r\n[A]\r\nX=new\r\nZ=3\r\n\r\n[B]\r\nY=2\r\n\r\n[C]\r\nN=-7\r\n", Contents());
  EXPECT_EQ(-7, CIniManager::GetProfileIntA(file(), "c", "n", 0));
}

TEST_F(IniTest, WritingToAFileWithoutFinalLineEnd) {
  Put("[A]\nX=1");
  ASSERT_EQ(1, CIniManager::WriteProfileStringA(file(), "A", "Y", "2"));
  // The LF-only lines stay as they are; the unended last line gets CR LF before the new key
  // follows.
  EXPECT_EQ("[A]\nX=1\r\nY=2\r\n", Contents());
  Put("[A]\nX=1");
  ASSERT_EQ(1, CIniManager::WriteProfileStringA(file(), "B", "Y", "2"));
  // A new section after such a line gets that CR LF, then a blank line and its header.
  EXPECT_EQ("[A]\nX=1\r\n\r\n[B]\r\nY=2\r\n", Contents());
}

TEST_F(IniTest, NullValueDeletesTheKeyAndNullKeyTheSection) {
  Put("[A]\r\nX=1\r\nY=2\r\n[B]\r\nZ=3\r\n");
  ASSERT_EQ(1, CIniManager::WriteProfileStringA(file(), "A", "X", nullptr));
  // Only the X line goes; Y and [B] stay.
  EXPECT_EQ("[A]\r\nY=2\r\n[B]\r\nZ=3\r\n", Contents());
  ASSERT_EQ(1, CIniManager::WriteProfileStringA(file(), "A", nullptr, nullptr));
  // A null key removes the header of [A] together with its remaining key.
  EXPECT_EQ("[B]\r\nZ=3\r\n", Contents());
}

TEST_F(IniTest, LineBreaksInAValueCannotAddLines) {
  ASSERT_EQ(1, CIniManager::WriteProfileStringA(file(), "A", "X", "v\r\n[Evil]\r\nK=1"));
  // Only "v" is written; the text after the first line break never reaches the file, so no [Evil]
  // section appears.
  EXPECT_EQ("[A]\r\nX=v\r\n", Contents());
}

TEST_F(IniTest, KeptSectionPosition) {
  // The constructor keeps file and section for the key-only calls that follow.
  CIniManager ini(file(), "POPINFO");
  ASSERT_EQ(1, ini.WriteProfileStringA("LAST_UID", "abc"));
  ASSERT_EQ(1, ini.WriteProfileInt("POP_TIMEOUT_CONNECTED", 90000));
  std::string value;
  EXPECT_EQ(1, ini.GetProfileStringA("LAST_UID", value, ""));
  EXPECT_EQ("abc", value);
  EXPECT_EQ(90000, ini.GetProfileIntA("POP_TIMEOUT_CONNECTED", 0));
  ini.ClearSectionPosition();
  // With the position cleared, reads give the default and writes return 0 without touching the
  // file.
  EXPECT_EQ(5, ini.GetProfileIntA("POP_TIMEOUT_CONNECTED", 5));
  EXPECT_EQ(0, ini.WriteProfileInt("X", 1));
  // Keeping a new section sends further writes to [SMTPINFO] in the same file.
  ini.KeepSectionPosition(file(), "SMTPINFO");
  EXPECT_EQ(1, ini.WriteProfileInt("SENDMAIL_DELAY", 0));
  EXPECT_EQ("[POPINFO]\r\nLAST_UID=abc\r\nPOP_TIMEOUT_CONNECTED=90000\r\n\r\n[SMTPINFO]\r\nSENDMAIL_DELAY=0\r\n",
            Contents());
}

// The file is replaced whole: a failure on the way leaves the old file and
// no temporary file behind.
struct BreakOne : ForwardingFileSystem {
  // Selects which single call fails; every other call goes on to the real file system through
  // target_.
  enum What { kWrite, kSync, kRename } what;
  BreakOne(What w) : ForwardingFileSystem(RealFileSystem()), what(w) {}
  size_t Write(FILE* s, const void* d, size_t n) override {
    // Reporting 0 bytes written makes the save see a failed write.
    return what == kWrite ? 0 : target_.Write(s, d, n);
  }
  int Sync(FILE* s) override { return what == kSync ? -1 : target_.Sync(s); }
  int Rename(const char* f, const char* t) override {
    // When the rename fails, the finished temporary file never replaces the INI file.
    return what == kRename ? -1 : target_.Rename(f, t);
  }
};

TEST_F(IniTest, FailedWriteKeepsTheOldFile) {
  // Each pass fails a different step of the same save and expects 0, the old bytes, and no
  // temporary file left in the folder.
  for (BreakOne::What what : {BreakOne::kWrite, BreakOne::kSync, BreakOne::kRename}) {
    Put("[A]\r\nX=1\r\n");
    BreakOne broken(what);
    SetFileSystemForTesting(&broken);
    int result = CIniManager::WriteProfileStringA(file(), "A", "X", "2");
    // Reset before the checks so Contents and DirectoryNames go through the real file system.
    SetFileSystemForTesting(nullptr);
    EXPECT_EQ(0, result) << what;
    EXPECT_EQ("[A]\r\nX=1\r\n", Contents()) << what;
    EXPECT_EQ(std::vector<std::string>{"KestrelT.ini"}, DirectoryNames()) << what;
  }
}

TEST_F(IniTest, BinaryJunkDoesNotCrash) {
  std::string junk;
  // 70,000 varied bytes lie ahead of the section header.
  for (int i = 0; i < 70000; ++i) junk.push_back(static_cast<char>((i * 131 + 7) % 256));
  Put(junk + "\r\n[A]\r\nX=1\r\n");
  EXPECT_EQ(1, CIniManager::GetProfileIntA(file(), "A", "X", 0));
  ASSERT_EQ(1, CIniManager::WriteProfileInt(file(), "A", "X", 2));
  std::string after = Contents();
  // find returning 0 means the junk still starts the file, unchanged.
  EXPECT_EQ(0u, after.find(junk));  // the junk is kept as it was
  EXPECT_EQ(2, CIniManager::GetProfileIntA(file(), "A", "X", 0));
}

}  // namespace
