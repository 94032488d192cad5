/*
 * Tests how EnvironmentSession opens, closes and switches environments, and which prompt boxes it
 * shows. In the table-driven OpenSequenceTest, each OpenCase sets up the disk, scripts the answers
 * to the boxes, opens a session and compares the result and the captions of the boxes shown, in
 * order, before running its own check. A failed open must leave nothing open and must take the
 * marker out of the recent list. A case can swap in UnreadableFile through
 * SetFileSystemForTesting, and the test resets the file system at its end. Separate tests cover
 * the lock held between two sessions, read-only opens that write nothing, refusals while a
 * communication cycle runs, the close confirmation, and switching environments.
 */
#include "shell/environment_session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "customers/database_edit.h"
#include "mailstore/mail_list_viewer.h"
#include "platform/exclusive_file.h"
#include "shell/environment_ini.h"
#include "shell/shell_env_test_support.h"
#include "storage/ini_manager.h"

namespace {

using mailstore_test::MailRow;
using mailstore_test::ReadTable;
using mailstore_test::Rows;
using mailstore_test::WriteTable;

// A file system on which one file exists but cannot be opened.
class UnreadableFile : public ForwardingFileSystem {
 public:
  // Paths that do not end in the suffix go to target_, which wraps the real file system.
  explicit UnreadableFile(std::string suffix) : ForwardingFileSystem(RealFileSystem()), suffix_(std::move(suffix)) {}
  FILE* Open(const char* path, const char* mode) override {
    std::string p = path;
    // This is a plain "ends with" check. For example, the suffix "systemoption.dat" matches
    // ".../systemoption.dat" but not "systemoption.dat.damaged-…". The size test comes first so
    // that the start position passed to compare cannot underflow.
    if (p.size() >= suffix_.size() && p.compare(p.size() - suffix_.size(), suffix_.size(), suffix_) == 0) {
      // Sets errno as a refused open would, so the caller sees a permission failure rather than a
      // missing file.
      errno = EACCES;
      return nullptr;
    }
    return target_.Open(path, mode);
  }

 private:
  std::string suffix_;
};

// Returns the names in the directory, sorted so that checks do not depend on the order in which
// the directory is listed.
std::vector<std::string> Files(const std::string& dir) {
  std::vector<DirEntry> entries;
  Fs().List(dir.c_str(), &entries);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

// When a name is shorter than the prefix, compare uses the whole name and it does not match. An
// empty prefix matches any name, and an empty list gives false.
bool AnyStartsWith(const std::vector<std::string>& names, const std::string& prefix) {
  for (const auto& n : names) {
    if (n.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// Declared ahead because OpenCase holds functions that take OpenSequenceTest, while
// OpenSequenceTest itself is built on OpenCase.
class OpenSequenceTest;

// One box-driving case of the open sequence: the state on disk, the answers
// given, the boxes expected in order (by caption) and the outcome.
struct OpenCase {
  const char* name;
  // May be nullptr, which leaves the fresh environment as created. check below may also be null.
  std::function<void(OpenSequenceTest&)> setup;
  // Consumed by the scripted prompts in the order the boxes appear; the test requires that none
  // are left over.
  std::vector<int> answers;
  int result;
  std::vector<std::string> captions;
  std::function<void(OpenSequenceTest&, EnvironmentSession&)> check;
};

// Lets gtest print a failing parameter by its case name.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

// The using-declarations make the ShellEnvTest helpers public, so the lambdas in kOpenCases, which
// live outside the class, can call them.
class OpenSequenceTest : public ShellEnvTest, public ::testing::WithParamInterface<OpenCase> {
 public:
  using ShellEnvTest::Data;
  using ShellEnvTest::Db;
  using ShellEnvTest::MailList;
  using ShellEnvTest::Marker;
  using ShellEnvTest::SetOptions;
  using ShellEnvTest::OptionOnDisk;
  // These accessors give the case lambdas the fixture's prompts and settings, which the session
  // under test also uses.
  ScriptedPrompts& prompts() { return prompts_; }
  ProgramIni& ini() { return ini_; }
  UnreadableFile* unreadable = nullptr;
  // Owns the file system a case installs. It outlives the session because the fixture owns it, and
  // the test resets the global pointer before the fixture is torn down.
  std::unique_ptr<UnreadableFile> fs_double;
};

const std::vector<std::string> kCustomer0 = CustomerLine(0, "a@example.jp", "佐藤");
const std::vector<std::string> kCustomer1 = CustomerLine(1, "b@example.jp", "鈴木");

// The cases with result 0 also go through the failure checks in the test body. The cases with
// result 1 must show "Lorwenを起動します" as the first progress line.
const OpenCase kOpenCases[] = {
    {"FreshEnvironmentOpensWithoutBoxes", nullptr, {}, 1, {},
     [](OpenSequenceTest& t, EnvironmentSession& s) {
       EXPECT_TRUE(s.IsOpen());
       EXPECT_EQ(t.Marker(), s.MarkerPath());
       // A successful open puts its marker at the top of the recent list.
       EXPECT_EQ(t.Marker(), t.ini().MostRecent());
       // SAVE_MAX was missing: written as 1, and one generation copied.
       EXPECT_EQ(1, CIniManager::GetProfileIntA((t.Data() + "/KestrelT.ini").c_str(), "HISTORY", "SAVE_MAX", -1));
       EXPECT_TRUE(FileExists(t.Db("database.001").c_str()));
     }},
    {"MissingMarkerFailsWithTheResultInTheCode",
     [](OpenSequenceTest& t) { ASSERT_EQ(0, Fs().Remove(t.Marker().c_str())); }, {}, 0, {"環境読み込み異常"},
     [](OpenSequenceTest& t, EnvironmentSession& s) {
       EXPECT_FALSE(s.IsOpen());
       const std::string text = t.prompts().Last("環境読み込み異常").text;
       EXPECT_EQ(t.Marker() + "\r\nこの環境のデータは不完全です\r\n環境の読み込みに失敗しました\r\n[エラーコード:0001-4]", text);
     }},
    {"DamagedOptionsAreKeptAsideAndRebuilt",
     [](OpenSequenceTest& t) {
       // Unparsable content: the file is renamed aside and rebuilt, and the open still succeeds.
       ASSERT_EQ(0, WriteFileAtomically((t.Data() + "/systemoption.dat").c_str(), "broken\r\n"));
     },
     {}, 1, {"システムオプションファイル再構築"},
     [](OpenSequenceTest& t, EnvironmentSession&) {
       // The name KeepDamagedFileAside gives for the time the test runs under; no "-2" suffix is
       // added because no earlier copy exists.
       const std::string kept = t.Data() + "/systemoption.dat.damaged-20240401100000";
       std::string old;
       ASSERT_EQ(0, ReadWholeFile(kept.c_str(), &old));
       EXPECT_EQ("broken\r\n", old);
       const std::string text = t.prompts().Last("システムオプションファイル再構築").text;
       EXPECT_EQ(0u, text.find("システム設定ファイルに異常があるため読み込めません\r\n今までの設定を破棄して、"
                               "新しくファイルを作り直します\r\nお手数ですが、もう一度設定をし直してください"));
       // The box also names the kept copy, so the user can find the old settings.
       EXPECT_NE(std::string::npos, text.find(kept));
       // The rebuilt options hold the same value for option 89 that the format upgrade case
       // expects.
       EXPECT_EQ("Y2", t.OptionOnDisk(89));
     }},
    {"OptionsThatCannotBeOpenedFailTheOpenAndStay",
     [](OpenSequenceTest& t) {
       t.SetOptions({{8, "smtp.example.jp"}});
       // Only systemoption.dat fails to open. An unreadable file differs from a damaged one: the
       // open fails, the file is neither kept aside nor rebuilt, and its content stays.
       t.fs_double = std::make_unique<UnreadableFile>("systemoption.dat");
       SetFileSystemForTesting(t.fs_double.get());
     },
     {}, 0, {"システムオプションファイル異常"},
     [](OpenSequenceTest& t, EnvironmentSession&) {
       // Put back first, so OptionOnDisk and Files read through the real file system.
       SetFileSystemForTesting(nullptr);
       EXPECT_EQ("smtp.example.jp", t.OptionOnDisk(8));
       EXPECT_FALSE(AnyStartsWith(Files(t.Data()), "systemoption.dat.damaged-"));
     }},
    {"DamagedCustomersWithoutGenerationsFail",
     [](OpenSequenceTest& t) { WriteScrambled(t.Db(), "\"1\",\"2\"\r\n"); }, {}, 0, {"個人情報読み込み異常"},
     [](OpenSequenceTest& t, EnvironmentSession&) {
       EXPECT_EQ("個人情報の読み込みに失敗しました\r\n[エラーコード:0003]", t.prompts().Last("個人情報読み込み異常").text);
       // With no generation to restore from, the damaged customer file is left in place rather
       // than renamed.
       EXPECT_FALSE(AnyStartsWith(Files(t.Data() + "/DB"), "database.dat.damaged-"));
     }},
    {"DamagedCustomersRestoredFromTheNewestGenerationOnYes",
     [](OpenSequenceTest& t) {
       // Generation .001 holds two customers and .002 holds one. The box names .001 and the
       // session ends with two customers, so the restore came from .001.
       WriteCustomerFile(t.Db("database.001"), {kCustomer0, kCustomer1});
       WriteCustomerFile(t.Db("database.002"), {kCustomer0});
       WriteScrambled(t.Db(), "\"1\",\"2\"\r\n");
     },
     {IDYES}, 1, {"個人情報の復元", "個人情報の復元"},
     [](OpenSequenceTest& t, EnvironmentSession& s) {
       EXPECT_EQ(2, s.GetDatabaseEdit()->GetDBCountWithoutDelete());
       // No is the default button, so dismissing the question does not restore.
       EXPECT_EQ(static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), t.prompts().Boxes()[0].type);
       EXPECT_NE(std::string::npos, t.prompts().Boxes()[0].text.find(t.Db("database.001")));
       // The damaged file is kept aside before the generation replaces it.
       EXPECT_TRUE(AnyStartsWith(Files(t.Data() + "/DB"), "database.dat.damaged-"));
     }},
    {"MissingCustomersWithGenerationsFailOnNo",
     [](OpenSequenceTest& t) {
       WriteCustomerFile(t.Db("database.001"), {kCustomer0});
       ASSERT_EQ(0, Fs().Remove(t.Db().c_str()));
     },
     {IDNO}, 0, {"個人情報の復元", "個人情報読み込み異常"},
     [](OpenSequenceTest& t, EnvironmentSession&) { EXPECT_FALSE(FileExists(t.Db().c_str())); }},
    {"GenerationsRestoreMissingCustomersWithAReport",
     [](OpenSequenceTest& t) {
       // The current file lacks customer 1, which generation .001 has. The restore adds it without
       // asking and writes a report file next to the data.
       WriteCustomerFile(t.Db(), {kCustomer0});
       WriteCustomerFile(t.Db("database.001"), {kCustomer0, kCustomer1});
     },
     {}, 1, {"データ復旧完了"},
     [](OpenSequenceTest& t, EnvironmentSession& s) {
       EXPECT_EQ(2, s.GetDatabaseEdit()->GetDBCountWithoutDelete());
       EXPECT_EQ(2u, ReadCustomerFile(t.Db()).size());
       const std::string text = t.prompts().Last("データ復旧完了").text;
       EXPECT_EQ(0u, text.find("下記の通り、データの復旧を行いました\r\n\r\n【バックアップ】 " + t.Db("database.001") +
                               "\r\n【復旧の状況】 " + t.Db("database_001_Shop_20240401100000.txt")));
       EXPECT_TRUE(FileExists(t.Db("database_001_Shop_20240401100000.txt").c_str()));
       // The customer counter follows the restored customer.
       std::string seq;
       ReadWholeFile(t.Db("dbseq.dat").c_str(), &seq);
       // Customers 0 and 1 exist, so the counter holds 2, one past the highest id.
       EXPECT_EQ("2", seq);
     }},
    {"GenerationWithATakenAddressIsReportedAsDuplicate",
     [](OpenSequenceTest& t) {
       WriteCustomerFile(t.Db(), {kCustomer0});
       // The generation's customer 1 has an address that differs from customer 0's only in letter
       // case. It is reported as a duplicate and not restored, so the count stays 1.
       WriteCustomerFile(t.Db("database.001"), {kCustomer0, CustomerLine(1, "A@example.jp")});
     },
     {}, 1, {"メールアドレス重複"},
     [](OpenSequenceTest&, EnvironmentSession& s) { EXPECT_EQ(1, s.GetDatabaseEdit()->GetDBCountWithoutDelete()); }},
    {"SaveMaxZeroSkipsTheCheckAndTheCopies",
     [](OpenSequenceTest& t) {
       // With SAVE_MAX set to 0, no generation is checked or copied, yet the customer counter is
       // still brought in line with the two customers.
       CIniManager::WriteProfileInt((t.Data() + "/KestrelT.ini").c_str(), "HISTORY", "SAVE_MAX", 0);
       WriteCustomerFile(t.Db(), {kCustomer0, kCustomer1});
     },
     {}, 1, {},
     [](OpenSequenceTest& t, EnvironmentSession&) {
       EXPECT_FALSE(FileExists(t.Db("database.001").c_str()));
       std::string seq;
       ReadWholeFile(t.Db("dbseq.dat").c_str(), &seq);
       EXPECT_EQ("2", seq);
     }},
    {"DamagedMailListFails",
     [](OpenSequenceTest& t) { WriteTable(t.MailList(), {{"1", "2", "3"}}); }, {}, 0, {"メール一覧読み込み異常"},
     [](OpenSequenceTest& t, EnvironmentSession& s) {
       EXPECT_EQ(nullptr, s.GetDatabaseEdit());
       EXPECT_EQ("メール一覧の読み込みに失敗しました\r\n[エラーコード:0004]", t.prompts().Last("メール一覧読み込み異常").text);
     }},
    {"OrphanMailFolderIsRepaired",
     [](OpenSequenceTest& t) {
       // Folder 7 has its mail, recipient and condition files but no row in an empty mail list.
       // The repair adds a row for it in state "D".
       const std::string folder = t.Data() + "/MAIL/7";
       ASSERT_EQ(0, Fs().MakeDirectory(folder.c_str()));
       Rows bodies{{"件名", "本文"}};
       for (int i = 1; i < 7; ++i) bodies.push_back({"", ""});
       WriteTable(folder + "/mail7.dat", bodies);
       WriteTable(folder + "/meli7.dat", {{"0"}});
       WriteTable(folder + "/merd7.dat", Rows(15, {"-1", "E", "", "Y", "", "", "Y"}));
     },
     {}, 1, {"メール一覧にエラーがありました"},
     [](OpenSequenceTest& t, EnvironmentSession& s) {
       EXPECT_EQ("D", s.GetMailListViewer()->GetMailListElement(7, MAILLIST_STATE));
       EXPECT_EQ(1u, ReadTable(t.MailList()).size());
     }},
    {"SendingRowsBecomeInterrupted",
     [](OpenSequenceTest& t) {
       // Rows left in state "A" become "I" when the environment opens, and other states are kept.
       WriteTable(t.MailList(), {MailRow(1, "A", "NN"), MailRow(2, "W", "NN"), MailRow(3, "A", "NN")});
     },
     {}, 1, {},
     [](OpenSequenceTest& t, EnvironmentSession&) {
       Rows rows = ReadTable(t.MailList());
       ASSERT_EQ(3u, rows.size());
       EXPECT_EQ("I", rows[0][MAILLIST_STATE]);
       EXPECT_EQ("W", rows[1][MAILLIST_STATE]);
       EXPECT_EQ("I", rows[2][MAILLIST_STATE]);
     }},
    {"FormatMark89IsUpgradedTwiceWithOneMessage",
     [](OpenSequenceTest& t) {
       // The options and row are left in the old format. One open converts them in two steps but
       // shows a single box, and a second open finds nothing left to do.
       t.SetOptions({{89, "89"}, {82, "送信者"}, {88, "x"}});
       WriteTable(t.MailList(), {MailRow(1, "D", "N")});
     },
     {}, 1, {"環境のバージョンアップ"},
     [](OpenSequenceTest& t, EnvironmentSession& s) {
       EXPECT_EQ("筆まめ対応の環境にバージョンアップしました", t.prompts().Last("環境のバージョンアップ").text);
       EXPECT_EQ("Y2", t.OptionOnDisk(89));
       EXPECT_EQ("", t.OptionOnDisk(82));
       EXPECT_EQ("NN", ReadTable(t.MailList())[0][MAILLIST_FLAGS]);
       // Upgraded once: the next open has nothing to do.
       ASSERT_EQ(1, s.Close(false));
       t.prompts().Clear();
       ASSERT_EQ(1, s.Open(t.Marker(), nullptr));
       EXPECT_TRUE(t.prompts().Boxes().empty());
       EXPECT_EQ("NN", ReadTable(t.MailList())[0][MAILLIST_FLAGS]);
     }},
};

TEST_P(OpenSequenceTest, Boxes) {
  const OpenCase& c = GetParam();
  // Two entries are stored with the marker on top. A failed open must remove the marker, so the
  // other entry moves up and the second slot is emptied.
  ini_.AddRecent("/elsewhere/Other.env");
  ini_.AddRecent(Marker());
  if (c.setup) c.setup(*this);
  prompts_.Script(c.answers);
  RecordingProgress progress;
  // The session shares the fixture's prompts and settings, which lets the cases inspect them
  // afterwards.
  EnvironmentSession session(prompts_, ini_);
  EXPECT_EQ(c.result, session.Open(Marker(), &progress));
  EXPECT_EQ(c.captions, prompts_.Captions());
  // Every scripted answer must have been asked for, so a missing box is caught even when the
  // captions match.
  EXPECT_EQ(0u, prompts_.UnusedAnswers());
  if (c.result == 1) {
    EXPECT_EQ("Lorwenを起動します", progress.Line(0));
  } else {
    // Nothing of the environment is left, and the path left the recent list.
    EXPECT_FALSE(session.IsOpen());
    EXPECT_EQ(nullptr, session.GetEnvManager());
    EXPECT_EQ("/elsewhere/Other.env", ini_.MostRecent());
    ProgramIni reread(ini_.KestrelIniPath());
    EXPECT_EQ(1, reread.LoadRecentList());  // the emptied second entry ends the list
  }
  // An ASSERT inside check returns only from the lambda, so the reset below still runs.
  if (c.check) c.check(*this, session);
  // Always reset, so that a double installed by one case cannot reach the next test.
  SetFileSystemForTesting(nullptr);
}

// Each case name becomes the test name, so names must be unique and contain only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Shell, OpenSequenceTest, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

class SessionTest : public ShellEnvTest {};

TEST_F(SessionTest, SecondOpenerIsRefusedWhileTheFirstHoldsTheEnvironment) {
  // The sessions use different settings files, so only the environment's own lock can refuse the
  // second one.
  EnvironmentSession first(prompts_, ini_);
  ASSERT_EQ(1, first.Open(Marker(), nullptr));
  ProgramIni other_ini(tmp_.Path("Other.ini"));
  other_ini.AddRecent(Marker());
  EnvironmentSession second(prompts_, other_ini);
  // Refused because the lock is in use, not because of damage, so the marker stays in the second
  // session's recent list.
  EXPECT_EQ(EnvironmentSession::OPEN_IN_USE, second.Open(Marker(), nullptr));
  EXPECT_EQ((std::vector<std::string>{"環境使用中"}), prompts_.Captions());
  EXPECT_FALSE(second.IsOpen());
  // The environment is not broken: it stays in the recent list.
  EXPECT_EQ(Marker(), other_ini.MostRecent());
  // Reading does not need the lock.
  EXPECT_EQ(1, second.Open(Marker(), nullptr, EnvironmentSession::OPEN_READ_ONLY));
  EXPECT_TRUE(second.IsReadOnly());
  // Once the first closes, the environment is free again.
  second.Close(false);
  ASSERT_EQ(1, first.Close(false));
  EXPECT_EQ(1, second.Open(Marker(), nullptr));
}

TEST_F(SessionTest, ReadOnlyOpenWritesNothing) {
  // Each value here would be changed by a normal open: the "A" row, the old-format option 89,
  // SAVE_MAX and the generation copy.
  WriteTable(MailList(), {MailRow(1, "A", "NN")});
  SetOptions({{89, "89"}});
  // A new environment's KestrelT.ini holds what creation wrote; opening
  // for reading must not add to it (SAVE_MAX is written on a normal open).
  const std::string settings = Data() + "/KestrelT.ini";
  std::string before, after;
  ReadWholeFile(settings.c_str(), &before);
  EnvironmentSession session(prompts_, ini_);
  ASSERT_EQ(1, session.Open(Marker(), nullptr, EnvironmentSession::OPEN_READ_ONLY));
  EXPECT_EQ("A", ReadTable(MailList())[0][MAILLIST_STATE]);
  EXPECT_EQ("89", OptionOnDisk(89));
  ReadWholeFile(settings.c_str(), &after);
  EXPECT_EQ(before, after);
  EXPECT_FALSE(FileExists(Db("database.001").c_str()));
  // A read-only open does not add the environment to the recent list.
  EXPECT_EQ("", ini_.MostRecent());
}

struct CommStateCase {
  int state;
  const char* text;
};

class CycleRefusalTest : public ShellEnvTest, public ::testing::WithParamInterface<CommStateCase> {};

TEST_P(CycleRefusalTest, SwitchAndCloseAreRefusedWhileACycleRuns) {
  EnvironmentSession session(prompts_, ini_);
  ASSERT_EQ(1, session.Open(Marker(), nullptr));
  const int state = GetParam().state;
  // Any state from 1 to 4 counts as a running cycle. Each refused call shows one box, so there are
  // three boxes in total, and the Switch box in the middle is not checked.
  session.SetCycleMonitor([state] { return state; });
  EXPECT_EQ(0, session.CanChangeEnvironment());
  EXPECT_EQ(0, session.Switch(Marker(), nullptr));
  EXPECT_EQ(0, session.Close(false));
  EXPECT_TRUE(session.IsOpen());
  ASSERT_EQ(3u, prompts_.Boxes().size());
  EXPECT_EQ(std::string(GetParam().text) + "環境の新規作成はできません", prompts_.Boxes()[0].text);
  EXPECT_EQ("環境の新規作成はできません", prompts_.Boxes()[0].caption);
  EXPECT_EQ(std::string(GetParam().text) + "終了できません", prompts_.Boxes()[2].text);
  EXPECT_EQ("終了できません", prompts_.Boxes()[2].caption);
  // The monitor is put back to 0 before the session goes out of scope.
  session.SetCycleMonitor([] { return 0; });
}

INSTANTIATE_TEST_SUITE_P(Shell, CycleRefusalTest,
                         ::testing::Values(CommStateCase{1, "現在【手動送受信中】です\r\n"},
                                           CommStateCase{2, "現在【手動受信中】です\r\n"},
                                           CommStateCase{3, "現在【手動送信中】です\r\n"},
                                           CommStateCase{4, "現在【自動送受信中】です\r\n"}));

TEST_F(SessionTest, CloseAsksAboutWaitingMailsWithNoAsDefault) {
  // The rows in states "C" and "R" make Close(true) ask before closing.
  WriteTable(MailList(), {MailRow(1, "C", "NN"), MailRow(2, "R", "NN")});
  EnvironmentSession session(prompts_, ini_);
  ASSERT_EQ(1, session.Open(Marker(), nullptr));
  // No answer is scripted, so the box gets the default No.
  EXPECT_EQ(0, session.Close(true));  // unanswered: the default No keeps it open
  EXPECT_TRUE(session.IsOpen());
  const auto box = prompts_.Last("終了の確認");
  EXPECT_EQ("送信待ち状態のメールが存在します\n終了してよろしいですか？", box.text);
  EXPECT_EQ(static_cast<unsigned>(MB_YESNO | MB_DEFBUTTON2 | MB_ICONINFORMATION), box.type);
  prompts_.Script({IDYES});
  EXPECT_EQ(1, session.Close(true));
  EXPECT_FALSE(session.IsOpen());
}

TEST_F(SessionTest, SwitchSavesTheOldCustomersBeforeOpeningTheNewEnvironment) {
  // The second environment is created beside the first under the same temporary folder.
  ASSERT_EQ(0, EnvironmentCreator::CreateEnvironment("Other", tmp_.path()));
  EnvironmentSession session(prompts_, ini_);
  ASSERT_EQ(1, session.Open(Marker(), nullptr));
  OneCustomer c;
  CDatabaseEdit* db = session.GetDatabaseEdit();
  db->GetOneCustomerForNew(c, 1);
  c.SetElement(kElementEMail, "new@example.jp");
  // The new customer exists only in memory; the switch must write it to the old environment's
  // file.
  ASSERT_EQ(0, db->SetOneCustomerInfo(c, 0));  // changed in memory only
  ASSERT_EQ(1, session.Switch(tmp_.Path("Other.env"), nullptr));
  EXPECT_EQ(tmp_.Path("Other.env"), session.MarkerPath());
  // Db() still points at the first environment's customer file.
  ASSERT_EQ(1u, ReadCustomerFile(Db()).size());
  EXPECT_EQ("new@example.jp", ReadCustomerFile(Db())[0][kElementEMail]);
  // The old environment's lock is gone with it.
  EnvironmentSession other(prompts_, ini_);
  // A new session can take the old environment, which shows that the switch released its lock.
  EXPECT_EQ(1, other.Open(Marker(), nullptr));
}

TEST_F(SessionTest, FailedSwitchOffersToReopenTheOldEnvironment) {
  EnvironmentSession session(prompts_, ini_);
  ASSERT_EQ(1, session.Open(Marker(), nullptr));
  prompts_.Script({IDYES});
  // The target does not exist, so after the read error the session offers to reopen the old
  // environment, and the scripted Yes does so.
  EXPECT_EQ(0, session.Switch(tmp_.Path("Missing.env"), nullptr));
  EXPECT_EQ((std::vector<std::string>{"環境読み込み異常", "環境を戻します"}), prompts_.Captions());
  EXPECT_EQ(Marker() + "\r\n元開いていた上記の環境を開き直しますか？", prompts_.Last("環境を戻します").text);
  EXPECT_TRUE(session.IsOpen());
  EXPECT_EQ(Marker(), session.MarkerPath());
}

}  // namespace
