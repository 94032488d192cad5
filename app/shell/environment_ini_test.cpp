/*
 * Tests EnvironmentIni against a real ini file in a temporary folder. Each test seeds keys
 * straight into that file with Store, calls a Load or Save method, and then checks two things: the
 * value returned, and what Stored reads back from the file. The parameterised suites cover the
 * digit rule of the send delay, the ranges of the send session values and the mail column widths.
 * The single tests cover time-outs, customer columns, the frame rectangle, the history count, the
 * unsubscribe settings and key, the mail font, the last UID, and a folder that does not exist.
 */
#include "shell/environment_ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"
#include "storage/ini_manager.h"

namespace {

class EnvironmentIniTest : public ::testing::Test {
 protected:
  // The file the tests expect EnvironmentIni to use in its folder. Store and Stored go to it
  // through CIniManager, not through EnvironmentIni, so they check what really lands on disk.
  std::string IniPath() const { return tmp_.Path("KestrelT.ini"); }
  std::string Stored(const char* section, const char* key) const {
    std::string v;
    // "<missing>" as the fallback lets a test tell an absent key apart from one stored empty.
    CIniManager::GetProfileStringA(IniPath().c_str(), section, key, v, "<missing>");
    return v;
  }
  void Store(const char* section, const char* key, const char* value) {
    ASSERT_EQ(1, CIniManager::WriteProfileStringA(IniPath().c_str(), section, key, value));
  }

  // Declared before ini_, so the folder exists when EnvironmentIni is built from its path, and it
  // is destroyed after ini_.
  ScopedTempDir tmp_{"lorwen-envini-"};
  EnvironmentIni ini_{tmp_.path()};
};

// Time-outs and the send delay: 1 to 9 digits are taken, anything else gives
// the default; the value used is written back.
struct DigitsCase {
  // Null writes no key at all; "" writes an empty value, and that also gives the default.
  const char* stored;  // null: no key
  int expected;
};

class SendDelayTest : public EnvironmentIniTest, public ::testing::WithParamInterface<DigitsCase> {};

TEST_P(SendDelayTest, AcceptsOneToNineDigitsAndRepairsTheRest) {
  if (GetParam().stored != nullptr) Store("SMTPINFO", "SENDMAIL_DELAY", GetParam().stored);
  EXPECT_EQ(GetParam().expected, ini_.LoadSendDelay());
  // The value used, whether accepted or the default, must be what now stands in the file. For
  // example, a stored "-5" reads as 0 and leaves "0" behind.
  EXPECT_EQ(std::to_string(GetParam().expected), Stored("SMTPINFO", "SENDMAIL_DELAY"));
}

// "1234567890" fits an int but has ten digits, so it gives 0; "999999999" is the largest value
// with nine digits and is kept.
INSTANTIATE_TEST_SUITE_P(Shell, SendDelayTest,
                         ::testing::Values(DigitsCase{nullptr, 0}, DigitsCase{"abc", 0}, DigitsCase{"-5", 0},
                                           DigitsCase{"1234567890", 0}, DigitsCase{"500", 500},
                                           DigitsCase{"999999999", 999999999}, DigitsCase{"", 0}));

// The send run's sessions: each value within its range is taken, anything
// else (missing, a typed 0 where 1 is the least, garbage, too large) gives
// its default, written back.
struct SessionsCase {
  const char* name;
  const char* perSession;
  const char* sessions;
  const char* perMinute;
  EnvironmentIni::SendSessions expected;
};

// Each field falls back to its own default on its own: 100 messages per session, 1 session, 0 per
// minute. The accepted bounds run from 1 to 10000, from 1 to 8 and from 0 to 100000.
const SessionsCase kSessions[] = {
    {"Missing", nullptr, nullptr, nullptr, {100, 1, 0}},
    {"Lowest", "1", "1", "0", {1, 1, 0}},
    {"Highest", "10000", "8", "100000", {10000, 8, 100000}},
    {"ZeroAndGarbage", "0", "0", "x", {100, 1, 0}},
    {"AboveTheRange", "10001", "9", "100001", {100, 1, 0}},
};

class SendSessionsTest : public EnvironmentIniTest, public ::testing::WithParamInterface<SessionsCase> {};

TEST_P(SendSessionsTest, ValuesOutOfRangeGiveTheDefaultWrittenBack) {
  const SessionsCase& c = GetParam();
  // Null entries are skipped below, so the Missing case starts from a file without these keys.
  const std::pair<const char*, const char*> stored[] = {{"SENDMAIL_MESSAGES_PER_SESSION", c.perSession},
                                                        {"SENDMAIL_SESSIONS", c.sessions},
                                                        {"SENDMAIL_DOMAIN_PER_MINUTE", c.perMinute}};
  for (const auto& s : stored) {
    if (s.second != nullptr) Store("SMTPINFO", s.first, s.second);
  }
  EnvironmentIni::SendSessions got = ini_.LoadSendSessions();
  EXPECT_EQ(c.expected.messagesPerSession, got.messagesPerSession);
  EXPECT_EQ(c.expected.sessions, got.sessions);
  EXPECT_EQ(c.expected.domainPerMinute, got.domainPerMinute);
  EXPECT_EQ(std::to_string(c.expected.messagesPerSession), Stored("SMTPINFO", "SENDMAIL_MESSAGES_PER_SESSION"));
  EXPECT_EQ(std::to_string(c.expected.sessions), Stored("SMTPINFO", "SENDMAIL_SESSIONS"));
  EXPECT_EQ(std::to_string(c.expected.domainPerMinute), Stored("SMTPINFO", "SENDMAIL_DOMAIN_PER_MINUTE"));
}

// The case name becomes the test name suffix, so it must stay letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shell, SendSessionsTest, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnvironmentIniTest, SavingSendSessionsRefusesValuesOutOfRange) {
  EXPECT_EQ(1, ini_.SaveSendSessions({50, 4, 20}));
  // Each refused save has exactly one field out of range: 0 sessions, 0 messages per session, or
  // -1 per minute.
  EXPECT_EQ(0, ini_.SaveSendSessions({50, 0, 20}));
  EXPECT_EQ(0, ini_.SaveSendSessions({0, 4, 20}));
  EXPECT_EQ(0, ini_.SaveSendSessions({50, 4, -1}));
  // The refused saves leave the first saved values, {50, 4, 20}, in place.
  EnvironmentIni::SendSessions got = ini_.LoadSendSessions();
  EXPECT_EQ(50, got.messagesPerSession);
  EXPECT_EQ(4, got.sessions);
  EXPECT_EQ(20, got.domainPerMinute);
}

// POP falls back to 90000 for both time-outs. SMTP falls back to 60000 before connecting, while
// its stored connected value of 15000 is kept.
TEST_F(EnvironmentIniTest, MissingTimeoutSectionsAreCreatedWithTheirDefaults) {
  int before = 0, connected = 0;
  ini_.LoadTimeouts(EnvironmentIni::POP, &before, &connected);
  EXPECT_EQ(90000, before);
  EXPECT_EQ(90000, connected);
  EXPECT_EQ("90000", Stored("POPINFO", "POP_TIMEOUT_BEFORECONNECT"));
  EXPECT_EQ("90000", Stored("POPINFO", "POP_TIMEOUT_CONNECTED"));
  Store("SMTPINFO", "SENDMAIL_TIMEOUT_CONNECTED", "15000");
  ini_.LoadTimeouts(EnvironmentIni::SMTP, &before, &connected);
  EXPECT_EQ(60000, before);
  EXPECT_EQ(15000, connected);
  EXPECT_EQ("60000", Stored("SMTPINFO", "SENDMAIL_TIMEOUT_BEFORE_CONNECT"));
}

struct ColumnCase {
  const char* key;
  const char* stored;  // null: missing
  int expected;
};

class MailColumnTest : public EnvironmentIniTest, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(MailColumnTest, WidthsOutsideOneTo2000CountAsMissing) {
  if (GetParam().stored != nullptr) Store("MAINWINDOWINFO", GetParam().key, GetParam().stored);
  EXPECT_EQ(GetParam().expected, ini_.LoadMailColumn(GetParam().key));
}

// "2500" and "0" fall outside 1 to 2000 and give the TITLEW default of 120, while 2000 and 1 are
// kept. A key with no known default gives 100 even with a value stored.
INSTANTIATE_TEST_SUITE_P(Shell, MailColumnTest,
                         ::testing::Values(ColumnCase{"TITLEW", "2500", 120}, ColumnCase{"TITLEW", "0", 120},
                                           ColumnCase{"TITLEW", "2000", 2000}, ColumnCase{"MAILIDW", nullptr, 50},
                                           ColumnCase{"OPENRATEW", nullptr, 60}, ColumnCase{"STATEW", "1", 1},
                                           ColumnCase{"NOSUCHW", "300", 100}));

TEST_F(EnvironmentIniTest, MailColumnsAreSavedPerLayout) {
  // Layout 2 takes six widths, and the third, 13, goes to SENTALLW; ADDRESSW is not written in
  // this layout.
  EXPECT_EQ(1, ini_.SaveMailColumns(2, {11, 12, 13, 14, 15, 16}));
  EXPECT_EQ("13", Stored("MAINWINDOWINFO", "SENTALLW"));
  EXPECT_EQ("<missing>", Stored("MAINWINDOWINFO", "ADDRESSW"));
  EXPECT_EQ(0, ini_.SaveMailColumns(1, {1, 2, 3}));  // fewer widths than columns
  // Layouts 1 and 0 are refused here when given fewer widths than their columns.
  EXPECT_EQ(0, ini_.SaveMailColumns(0, {1}));
}

TEST_F(EnvironmentIniTest, CustomerColumnDefaultsAndOutOfRange) {
  struct Row {
    int index;
    bool shown;
    int width;
  };
  // Shown flag and default width per column index, taken as the code gives them.
  for (const Row& r : {Row{0, true, 75}, Row{1, true, 130}, Row{6, true, 160}, Row{7, false, 100},
                       Row{12, false, 180}, Row{25, false, 0}, Row{50, false, 0}, Row{53, false, 100},
                       Row{55, true, 140}}) {
    EXPECT_EQ(r.shown, ini_.LoadColumnShown(r.index)) << r.index;
    EXPECT_EQ(r.width, ini_.LoadColumnWidth(r.index)) << r.index;
  }
  std::string v;
  // Index 56 lies past the table: the result is 0, yet the out value still receives "Y" and "100".
  EXPECT_EQ(0, ini_.LoadColumnSetting(56, EnvironmentIni::kColumnView, &v));
  EXPECT_EQ("Y", v);
  EXPECT_EQ(0, ini_.LoadColumnSetting(56, EnvironmentIni::kColumnWidth, &v));
  EXPECT_EQ("100", v);
  std::vector<bool> shown(56, false);
  shown[7] = true;
  // An empty width list saves only the shown flags: column 0 turns hidden, but its width stays at
  // the default of 75.
  ASSERT_EQ(1, ini_.SaveColumnSettings(shown, {}));
  EXPECT_TRUE(ini_.LoadColumnShown(7));
  EXPECT_FALSE(ini_.LoadColumnShown(0));
  EXPECT_EQ(75, ini_.LoadColumnWidth(0));
}

TEST_F(EnvironmentIniTest, FrameRectTakesDefaultsForMissingAndZeroKeys) {
  EnvironmentIni::Rect r;
  // With no keys the result is still 1, and each side takes its default, such as LEFT 20 and
  // BOTTOM 500.
  EXPECT_EQ(1, ini_.LoadFrameRect(&r));
  EXPECT_EQ(20, r.left);
  EXPECT_EQ(500, r.bottom);
  // A stored 0 counts as missing, so LEFT stays 20, while RIGHT 1000 is taken.
  Store("MAINFRAMEINFO", "LEFT", "0");
  Store("MAINFRAMEINFO", "RIGHT", "1000");
  ASSERT_EQ(1, ini_.LoadFrameRect(&r));
  EXPECT_EQ(20, r.left);
  EXPECT_EQ(1000, r.right);
  EXPECT_EQ(1, ini_.SaveFrameRect(5, 6, 700, 800));
  ASSERT_EQ(1, ini_.LoadFrameRect(&r));
  EXPECT_EQ(5, r.left);
  EXPECT_EQ(800, r.bottom);
}

TEST_F(EnvironmentIniTest, SaveMaxMissingIsWrittenAsOne) {
  EXPECT_EQ(1, ini_.LoadSaveMax());
  EXPECT_EQ("1", Stored("HISTORY", "SAVE_MAX"));
  // Unlike the frame keys, a stored 0 is kept as 0 and not replaced by the default.
  Store("HISTORY", "SAVE_MAX", "0");
  EXPECT_EQ(0, ini_.LoadSaveMax());
  Store("HISTORY", "SAVE_MAX", "3");
  EXPECT_EQ(3, ini_.LoadSaveMax());
}

// An environment made before the setting existed has no key: off, so what
// it sends does not change unasked.
TEST_F(EnvironmentIniTest, ListUnsubscribeIsOffWhenAbsentAndOnlyYTurnsItOn) {
  EXPECT_FALSE(ini_.LoadListUnsubscribe());
  Store("SMTPINFO", "LIST_UNSUBSCRIBE", "y");
  // Only an upper-case "Y" turns the setting on; "y" leaves it off.
  EXPECT_FALSE(ini_.LoadListUnsubscribe());
  ASSERT_EQ(1, ini_.SaveListUnsubscribe(true, "https://example.jp/u?t={TOKEN}"));
  EXPECT_TRUE(ini_.LoadListUnsubscribe());
  EXPECT_EQ("https://example.jp/u?t={TOKEN}", ini_.LoadListUnsubscribeUrl());
}

// The key is made once and then kept; an unusable stored key is replaced
// only when asked to make one.
TEST_F(EnvironmentIniTest, UnsubscribeKeyIsMadeOnceAndKept) {
  // Without the request to make one, a missing key gives "" and nothing is written.
  EXPECT_EQ("", ini_.LoadUnsubscribeKey(false));
  EXPECT_EQ("<missing>", Stored("SMTPINFO", "LIST_UNSUBSCRIBE_KEY"));
  const std::string key = ini_.LoadUnsubscribeKey(true);
  // The key is 32 bytes long but is stored as 64 characters.
  ASSERT_EQ(32u, key.size());
  EXPECT_EQ(64u, Stored("SMTPINFO", "LIST_UNSUBSCRIBE_KEY").size());
  struct stat st {};
  ASSERT_EQ(0, stat(IniPath().c_str(), &st));
  // Once the key is written, the ini file must be readable and writable by its owner only.
  EXPECT_EQ(0600u, st.st_mode & 0777u) << "the key lets anyone stop mail to any customer";
  EXPECT_EQ(key, ini_.LoadUnsubscribeKey(true));
  // A fresh EnvironmentIni over the same folder reads the same key, so the key lives in the file.
  EXPECT_EQ(key, EnvironmentIni(tmp_.path()).LoadUnsubscribeKey(false));
  Store("SMTPINFO", "LIST_UNSUBSCRIBE_KEY", "not-hex");
  // An unusable stored value reads as "" and stays unless a key is asked for.
  EXPECT_EQ("", ini_.LoadUnsubscribeKey(false));
  const std::string fresh = ini_.LoadUnsubscribeKey(true);
  EXPECT_EQ(32u, fresh.size());
  EXPECT_NE(key, fresh);
}

TEST_F(EnvironmentIniTest, UnusableFontFaceResetsAllFiveKeys) {
  // Height -20 alone would be usable, but the 34-character face name resets every font key, height
  // included, to -12.
  Store("MAILFONTINFO", "HEIGHT", "-20");
  Store("MAILFONTINFO", "FACENAME", "0123456789012345678901234567890123");
  EnvironmentIni::MailFont f = ini_.LoadMailFont();
  EXPECT_EQ(-12, f.height);
  EXPECT_EQ("ＭＳ Ｐゴシック", f.face);
  EXPECT_EQ("-12", Stored("MAILFONTINFO", "HEIGHT"));
  EXPECT_EQ("ＭＳ Ｐゴシック", Stored("MAILFONTINFO", "FACENAME"));
  f.face = "IPAexゴシック";
  f.weight = 700;
  // The changed face and weight survive a save and a reload.
  ASSERT_EQ(1, ini_.SaveMailFont(f));
  EXPECT_EQ(700, ini_.LoadMailFont().weight);
  EXPECT_EQ("IPAexゴシック", ini_.LoadMailFont().face);
}

TEST_F(EnvironmentIniTest, LastUidRoundTrip) {
  // With no key stored, the last UID reads as "".
  EXPECT_EQ("", ini_.LoadLastUid());
  ASSERT_EQ(1, ini_.SaveLastUid("000001a2b3"));
  EXPECT_EQ("000001a2b3", ini_.LoadLastUid());
}

TEST(EnvironmentIniWithoutFolder, ReadsDefaultsAndSkipsWrites) {
  // A folder that does not exist: Path is "", reads give their defaults, and writes give 0.
  EnvironmentIni ini("/nonexistent-lorwen-folder/Shop");
  EXPECT_EQ("", ini.Path());
  EXPECT_EQ(1, ini.LoadSaveMax());
  EXPECT_EQ(0, ini.LoadSendDelay());
  EnvironmentIni::Rect r;
  // The result 0 reports that no file was read, yet the rectangle is filled with defaults such as
  // a right side of 790.
  EXPECT_EQ(0, ini.LoadFrameRect(&r));
  EXPECT_EQ(790, r.right);
  EXPECT_EQ(0, ini.SaveFrameRect(1, 2, 3, 4));
  EXPECT_EQ(0, ini.SaveLastUid("x"));
  // Neither the reads nor the refused writes create the folder.
  EXPECT_FALSE(FileExists("/nonexistent-lorwen-folder"));
}

}  // namespace
