// The system settings window on a real environment: every page changed and
// read back from the options file, options the window does not show kept,
// each refused value, the attribute type question, the refusal during a
// cycle and the migration of the old layout.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>

#include "customers/database_edit.h"
#include "mail_windows_env.h"
#include "settings_dialog.h"
#include "shell/environment_ini.h"

#include "engine/fake_keyring_test_support.h"
#include "platform/secret_store.h"
#include "storage/system_option.h"
#include "transport/transport_options.h"

namespace {

class SettingsDialogTest : public MailWindowsTest {
 protected:
  // Option `index` as the file holds it now, read by a fresh object.
  QString OnDisk(int index) {
    // A separate EnvManager and SystemOption on the same marker read the file again, so the value
    // checked is what Save wrote, not what the session's object holds in memory.
    EnvManager env;
    SystemOption options;
    std::string value;
    if (env.SetEnvVariable(marker_.c_str()) != 0 || options.SetEnvManager(&env) != 1 ||
        options.GetSODataFromMemoryPinPoint(index, value) != 0) {
      return QStringLiteral("?");
    }
    // The file holds Shift-JIS; the value is converted to QString so it compares with the UTF-8
    // literals of the cases.
    return FromSjis(value);
  }
  // The comm_state is fixed for the dialog's life: 0 means idle, any other value makes Save
  // refuse. The session's CDatabaseEdit is passed so the attribute-type check can look at real
  // customers.
  std::unique_ptr<SettingsDialog> Dialog(int comm_state = 0) {
    return std::make_unique<SettingsDialog>(*session_->GetSystemOption(), prompts_, [comm_state] { return comm_state; },
                                            nullptr, session_->GetDatabaseEdit());
  }
};

// One tab title and the options typed on that tab, each as option index and value.
struct PageCase {
  const char* page;
  std::vector<std::pair<int, const char*>> values;
};

// Every value here passes the dialog's checks, so each row expects Save to return 1 and ask
// nothing. Examples: "+0900" has the +HHMM shape, and option 87 holds 32 colon-separated hex
// pairs.
const PageCase kPages[] = {
    {"送信者", {{0, "info@yamada-shoten.jp"}, {82, "山田商店"}, {67, "Y"}, {81, "Y"}, {80, "--\r\n山田商店\r\n03-1234-5678"}}},
    {"受信", {{1, "pop.example.jp"}, {2, "995"}, {3, "1"}, {86, "2"}, {4, "yamada"}, {5, "秘密pass"}, {6, "Y"}, {7, "Y"}}},
    {"送信",
     {{8, "smtp.example.jp"},
      {9, "587"},
      {10, "+0900"},
      {83, "1"},
      {84, "yamada"},
      {85, "pw"},
      {88, "CRAM-MD5"},
      {87, "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89"}}},
    {"宛先の更新", {{11, "Y"}, {12, "Y"}, {13, "Y"}}},
    {"拡張属性", {{14, "会員ランク"}, {34, "0"}, {15, "来店回数"}, {35, "1"}, {33, "初回来店日"}, {53, "2"}}},
    {"再送", {{54, "Y"}, {65, "5"}, {66, "120"}}},
    {"ダイヤルアップ",
     {{69, "Y"}, {70, "会社回線"}, {71, "dial"}, {72, "dialpw"}, {73, "Y"}, {74, "N"}, {75, "Y"}, {76, "8"}, {77, "30"}, {78, "22"}, {79, "45"}}},
};

class SettingsPage : public SettingsDialogTest, public ::testing::WithParamInterface<PageCase> {};

// Options 56 and 58 appear in no row; they are read before the save so the test shows that options
// the rows leave alone are written back unchanged.
TEST_P(SettingsPage, ChangedValuesReachTheOptionsFileAndTheRestIsKept) {
  const QString kept56 = OnDisk(56);
  const QString kept58 = OnDisk(58);
  auto dialog = Dialog();
  bool found = false;
  // The row's tab must exist among all tabs, whatever its position.
  for (int p = 0; p < dialog->Pages()->count(); ++p) found |= dialog->Pages()->tabText(p) == QString::fromUtf8(GetParam().page);
  EXPECT_TRUE(found);
  for (const auto& v : GetParam().values) {
    // The assertion stops the row before SetField is called on an option the dialog does not show.
    ASSERT_NE(dialog->Field(v.first), nullptr) << v.first;
    dialog->SetField(v.first, QString::fromUtf8(v.second));
  }
  ASSERT_EQ(1, dialog->Save());
  EXPECT_TRUE(prompts_.Asked().empty());
  for (const auto& v : GetParam().values) EXPECT_EQ(OnDisk(v.first), QString::fromUtf8(v.second)) << v.first;
  EXPECT_EQ(OnDisk(56), kept56);
  EXPECT_EQ(OnDisk(58), kept58);
  // Every successful save leaves element 89 as "Y2", the mark of the present layout.
  EXPECT_EQ(OnDisk(89), QStringLiteral("Y2"));
}

// Tab titles are Japanese and cannot be gtest names, so rows are named Page0, Page1 and so on by
// their position.
INSTANTIATE_TEST_SUITE_P(Pages, SettingsPage, ::testing::ValuesIn(kPages),
                         [](const auto& info) { return "Page" + std::to_string(info.index); });

struct RefusalCase {
  const char* name;
  int index;
  const char* value;
  const char* message_start;
};

// Boundary examples: port 0 and 65536 fall just outside 1-65535, "+0960" has 60 minutes and
// "+2500" has 25 hours. Index 20 is attribute G, counting from 14 as A.
const RefusalCase kRefusals[] = {
    {"SenderWithoutDomain", 0, "info@", "送信者メールアドレスが正しくありません"},
    {"SenderWithSpace", 0, "in fo@example.jp", "送信者メールアドレスが正しくありません"},
    {"PopPortZero", 2, "0", "ポート番号は1から65535"},
    {"PopPortTooBig", 2, "65536", "ポート番号は1から65535"},
    {"SmtpPortText", 9, "smtp", "ポート番号は1から65535"},
    {"SmtpPortEmpty", 9, "", "ポート番号は1から65535"},
    {"TimeZoneWithoutSign", 10, "0900", "タイムゾーンは"},
    {"TimeZoneMinutes", 10, "+0960", "タイムゾーンは"},
    {"TimeZoneHours", 10, "+2500", "タイムゾーンは"},
    {"Fingerprint", 87, "AB:CD", "証明書のフィンガープリントが正しくありません"},
    {"EmptyAttributeName", 20, "", "拡張属性Gの名前を入力してください"},
    {"NotShiftJis", 82, "山田😀", "このソフトで扱えない文字（U+1F600）"},
};

class SettingsRefusal : public SettingsDialogTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SettingsRefusal, NothingIsStored) {
  const QString before = OnDisk(GetParam().index);
  auto dialog = Dialog();
  dialog->SetField(GetParam().index, QString::fromUtf8(GetParam().value));
  // A valid change to option 8 alongside the bad value shows that a refusal stores nothing at all,
  // not only the bad field.
  dialog->SetField(8, QStringLiteral("smtp.changed.jp"));
  EXPECT_EQ(0, dialog->Save());
  // Exactly one message: the first failing check stops the save.
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_TRUE(prompts_.Asked()[0].text.startsWith(QString::fromUtf8(GetParam().message_start)))
      << prompts_.Asked()[0].text.toStdString();
  EXPECT_EQ(OnDisk(GetParam().index), before);
  EXPECT_NE(OnDisk(8), QStringLiteral("smtp.changed.jp"));
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Customer 1 gets a value in attribute A, so changing A's type (option 34) must be asked about. B
// (option 35) is changed too but is held by nobody, so it must not be listed.
TEST_F(SettingsDialogTest, TypeChangeOfAnAttributeCustomersHoldIsAskedWithDefaultNo) {
  CDatabaseEdit* db = session_->GetDatabaseEdit();
  OneCustomer c;
  ASSERT_EQ(0, db->GetOneCustomerForEdit(c, 1));
  c.extra[0] = ToSjis(QStringLiteral("ゴールド"));
  ASSERT_EQ(0, db->SetOneCustomerInfo(c, 0));

  // IDNO comes first: after a YES round, option 34 would already be "1", and the second round
  // would change nothing to ask about.
  for (int answer : {IDNO, IDYES}) {
    prompts_.Clear();
    auto dialog = Dialog();
    dialog->SetField(34, QStringLiteral("1"));  // A: text -> number, held by customer 1
    dialog->SetField(35, QStringLiteral("2"));  // B: nobody holds a value
    prompts_.Answer({answer});
    EXPECT_EQ(answer == IDYES ? 1 : 0, dialog->Save());
    ASSERT_EQ(prompts_.Asked().size(), 1u);
    EXPECT_EQ(prompts_.Asked()[0].caption, QStringLiteral("拡張属性のデータ型の変更"));
    EXPECT_TRUE(prompts_.Asked()[0].text.contains(QStringLiteral("・拡張属性A")));
    EXPECT_FALSE(prompts_.Asked()[0].text.contains(QStringLiteral("拡張属性B")));
    // MB_DEFBUTTON2 makes the second button, No, the default, so pressing Enter keeps the type.
    EXPECT_TRUE(prompts_.Asked()[0].type & MB_DEFBUTTON2);
    EXPECT_EQ(OnDisk(34), answer == IDYES ? QStringLiteral("1") : QStringLiteral("0"));
  }
}

TEST_F(SettingsDialogTest, SavingIsRefusedWhileACycleRuns) {
  auto dialog = Dialog(1);
  dialog->SetField(8, QStringLiteral("smtp.changed.jp"));
  EXPECT_EQ(0, dialog->Save());
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_TRUE(prompts_.Asked()[0].text.startsWith(QStringLiteral("送受信中はシステム設定を保存できません")));
  EXPECT_NE(OnDisk(8), QStringLiteral("smtp.changed.jp"));
}

// With option 6 set to "N", the typed password is not stored: option 5 is saved empty.
TEST_F(SettingsDialogTest, PasswordIsNotKeptUnlessItIsToBeSaved) {
  auto dialog = Dialog();
  dialog->SetField(5, QStringLiteral("secret"));
  dialog->SetField(6, QStringLiteral("N"));
  ASSERT_EQ(1, dialog->Save());
  EXPECT_EQ(OnDisk(5), QString());
  EXPECT_EQ(OnDisk(6), QStringLiteral("N"));
}

// The fake keyring is available and holds the secret; option 5 holds only a reference to it. The
// dialog shows the resolved secret, and a save that does not touch the password keeps the
// reference in the file.
TEST_F(SettingsDialogTest, KeyringPasswordShowsItselfAndStaysInTheKeyring) {
  engine_test::FakeKeyring keyring(true);
  keyring.secrets["shop/5"] = "from-keyring";
  std::string reference = std::string(kKeyringReferencePrefix) + "shop/5";
  ASSERT_EQ(0, session_->GetSystemOption()->SetSODataToMemoryPinPoint(5, reference));
  {
    auto dialog = Dialog();
    EXPECT_EQ(dialog->FieldValue(5), QStringLiteral("from-keyring"));
    dialog->SetField(8, QStringLiteral("smtp.example.jp"));
    ASSERT_EQ(1, dialog->Save());
    EXPECT_EQ(OnDisk(5), FromSjis(reference));
  }
  // A password typed anew goes to the keyring too; the file keeps a
  // reference, never the password.
  {
    auto dialog = Dialog();
    dialog->SetField(5, QStringLiteral("typed-anew"));
    dialog->SetField(85, QStringLiteral("smtp-pw"));
    ASSERT_EQ(1, dialog->Save());
  }
  EXPECT_TRUE(OnDisk(5).startsWith(QString::fromLatin1(kKeyringReferencePrefix)));
  EXPECT_TRUE(OnDisk(85).startsWith(QString::fromLatin1(kKeyringReferencePrefix)));
  std::string password;
  // GetPasswordOption resolves the stored reference through the keyring back to the typed text.
  ASSERT_EQ(0, GetPasswordOption(*session_->GetSystemOption(), 5, password));
  EXPECT_EQ("typed-anew", password);
  ASSERT_EQ(0, GetPasswordOption(*session_->GetSystemOption(), 85, password));
  EXPECT_EQ("smtp-pw", password);
}

TEST_F(SettingsDialogTest, WithoutAKeyringPasswordsStayInTheOptionsFile) {
  // Without a keyring, option 5 is stored in the options file as typed.
  engine_test::FakeKeyring keyring(false);
  auto dialog = Dialog();
  dialog->SetField(5, QStringLiteral("plain-pw"));
  dialog->SetField(6, QStringLiteral("Y"));
  ASSERT_EQ(1, dialog->Save());
  EXPECT_EQ(OnDisk(5), QStringLiteral("plain-pw"));
}

// Element 89 set to "89" marks the old layout. Option 84's old content is shown empty and saved
// empty, and the layout mark becomes "Y2".
TEST_F(SettingsDialogTest, OldLayoutIsMigratedOnSave) {
  SystemOption* options = session_->GetSystemOption();
  std::string old_mark = "89";
  std::string old_value = "old";
  ASSERT_EQ(0, options->SetSODataToMemoryPinPoint(89, old_mark));
  ASSERT_EQ(0, options->SetSODataToMemoryPinPoint(84, old_value));
  auto dialog = Dialog();
  EXPECT_EQ(dialog->FieldValue(84), QString());
  ASSERT_EQ(1, dialog->Save());
  EXPECT_EQ(OnDisk(89), QStringLiteral("Y2"));
  EXPECT_EQ(OnDisk(84), QString());
}

}  // namespace

namespace {

// The List-Unsubscribe group keeps its values in KestrelT.ini; a URL that
// would break the header or is not https is refused with nothing stored.
TEST_F(SettingsDialogTest, UnsubscribeSettingGoesToTheEnvironmentIniOnlyWhenTheUrlIsSound) {
  // The setting starts switched off with no URL, so LoadListUnsubscribe staying false shows that a
  // refused case stored nothing.
  EnvironmentIni ini(*session_->GetEnvManager());
  ASSERT_EQ(1, ini.SaveListUnsubscribe(false, ""));  // new environments have it on
  struct {
    const char* url;
    int saved;
    const char* message_start;
  } cases[] = {
      {"http://example.jp/u?t={TOKEN}", 0, "配信停止ページのURLは https://"},
      {"https://example.jp/u?t={TOKEN}\nx", 0, "配信停止ページのURLに空白"},
      {"https://例え.jp/u?t={TOKEN}", 0, "配信停止ページのURLに空白"},
      {"https://example.jp/u😀?t={TOKEN}", 0, "配信停止ページのURLに空白"},
      {"https://example.jp/u", 0, "配信停止ページのURLに、お客様を示す"},
      {"https://example.jp/u?t={TOKEN}", 1, nullptr},
  };
  // Each case gets a fresh dialog and a cleared prompt log, so Asked()[0] belongs to the case at
  // hand.
  for (const auto& c : cases) {
    prompts_.Clear();
    auto dialog = Dialog();
    ASSERT_NE(nullptr, dialog->UnsubscribeBox());
    dialog->UnsubscribeBox()->setChecked(true);
    dialog->UnsubscribeUrl()->setText(QString::fromUtf8(c.url));
    EXPECT_EQ(c.saved, dialog->Save()) << c.url;
    if (c.message_start != nullptr) {
      ASSERT_EQ(prompts_.Asked().size(), 1u) << c.url;
      EXPECT_TRUE(prompts_.Asked()[0].text.startsWith(QString::fromUtf8(c.message_start)))
          << prompts_.Asked()[0].text.toStdString();
      // All refused cases come before the single valid one, so the setting is still off here.
      EXPECT_FALSE(ini.LoadListUnsubscribe());
    }
  }
  EXPECT_TRUE(ini.LoadListUnsubscribe());
  EXPECT_EQ("https://example.jp/u?t={TOKEN}", ini.LoadListUnsubscribeUrl());
  // Shown again as stored, and switched off.
  auto dialog = Dialog();
  EXPECT_TRUE(dialog->UnsubscribeBox()->isChecked());
  EXPECT_EQ(QStringLiteral("https://example.jp/u?t={TOKEN}"), dialog->UnsubscribeUrl()->text());
  dialog->UnsubscribeBox()->setChecked(false);
  ASSERT_EQ(1, dialog->Save());
  EXPECT_FALSE(ini.LoadListUnsubscribe());
}

}  // namespace
