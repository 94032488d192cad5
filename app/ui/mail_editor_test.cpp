// The text-mail editor on a real environment: merge fields on two terminal
// tabs, each question of the text checks answered both ways, the address
// list and the copy-from-history destinations, the signature, and the
// send run's view of open and sending mails.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontDialog>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include "mail_editor.h"
#include "mail_windows_env.h"
#include "modal_driver.h"
#include "shell/environment_ini.h"
#include "storage/system_option.h"

namespace {

class MailEditorTest : public MailWindowsTest {
 protected:
  // Chooses the address list `id` in the editor's destination box.
  static void ChooseList(MailEditor& editor, int id) {
    QComboBox* box = editor.DestinationBox();
    const int index = box->findData(id);
    ASSERT_GE(index, 0);
    box->setCurrentIndex(index);
  }
  int MailCount() { return session_->GetMailListViewer()->CountMailList("VALL"); }
};

// Showing and activating the window comes before any typing because InsertField writes into the
// subject or body that last had the focus, and setFocus only takes effect in an active window.
TEST_F(MailEditorTest, MergeFieldsOnTwoTabsAreStoredWithTheAddressListsMembers) {
  MailEditor editor(Ctx(), session_->GetEnvironmentIni(), prompts_, -1);
  ASSERT_EQ(editor.Tabs()->count(), 7);
  EXPECT_EQ(editor.Tabs()->tabText(0), QStringLiteral("通常"));
  EXPECT_EQ(editor.Tabs()->tabText(1), QStringLiteral("i-mode"));
  EXPECT_EQ(editor.Tabs()->tabText(4), QStringLiteral("P-ﾒｰﾙDX"));
  // The menu offers the library's fields by their menu names.
  QStringList entries;
  for (QAction* a : editor.FieldMenu()->actions()) entries << a->text();
  EXPECT_TRUE(entries.contains(QStringLiteral("名前(姓)")));

  editor.show();
  editor.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
  // On each of the first two tabs the field goes once into the subject after its text and once at
  // the end of the body, and the body then goes on after it, so the stored text shows the field
  // landed at the cursor.
  for (int tab : {0, 1}) {
    editor.Tabs()->setCurrentIndex(tab);
    editor.SubjectEdit(tab)->setFocus();
    editor.SubjectEdit(tab)->setText(QStringLiteral("ご案内 "));
    editor.InsertField(kElementNameSei);
    editor.BodyEdit(tab)->setFocus();
    editor.BodyEdit(tab)->setPlainText(QStringLiteral("こんにちは、"));
    editor.BodyEdit(tab)->moveCursor(QTextCursor::End);
    editor.InsertField(kElementNameSei);
    editor.BodyEdit(tab)->insertPlainText(QStringLiteral("様\n二行目"));
  }
  ChooseList(editor, everyone_);
  ASSERT_EQ(MAILSAVE_SAVED, editor.Save());
  const int id = editor.MailId();
  ASSERT_GE(id, 0);

  // Stored text is Shift-JIS with CR LF: the typed "\n" comes back as "\r\n", and each inserted
  // field is its "<%...%>" marker.
  const OneMail mail = Stored(id);
  EXPECT_EQ(FromSjis(mail.address), QStringLiteral("全員"));
  for (int tab : {0, 1}) {
    EXPECT_EQ(FromSjis(mail.subjects[tab]), QStringLiteral("ご案内 <%名前(姓)%>"));
    EXPECT_EQ(FromSjis(mail.bodies[tab]), QStringLiteral("こんにちは、<%名前(姓)%>様\r\n二行目"));
  }
  // Members of the list: the live customers with consent, mobile included.
  EXPECT_EQ(Recipients(id), (std::vector<std::string>{"1", "2"}));
  // Ordinary text with a chosen address list raises no question, so nothing was asked.
  EXPECT_TRUE(prompts_.Asked().empty());
}

// One row per question of the text checks: the texts for the normal tab (0) and the i-mode tab
// (1), the caption of the one question expected, the answer given, and the save result that
// follows.
struct CheckCase {
  const char* name;
  const char* subject;
  const char* normal_body;
  const char* imode_body;
  const char* caption;  // the question asked
  int answer;
  int result;
};

// Fills a body of `n` copies of `c`.
std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// 140 'a', then a merge field, then 20 'b'. The Yes row expects the wrap to break right after the
// 140 'a', keeping the field whole at the start of the second line. Both strings are defined
// before kChecks, so the c_str pointers in the table point at strings that are already built.
const std::string kLongLine = Repeat('a', 140) + "<%名前(姓)%>" + Repeat('b', 20);
// 501 characters in the i-mode body is enough to raise the length question.
const std::string kBigImode = Repeat('x', 501);

const CheckCase kChecks[] = {
    {"SpecialCharactersNo", "ｶﾀｶﾅの案内", "本文", "", "通常メールに特殊な文字が含まれています", IDNO,
     MAILSAVE_STOPPED},
    {"SpecialCharactersYes", "①の案内", "本文", "", "通常メールに特殊な文字が含まれています", IDYES,
     MAILSAVE_SAVED},
    {"LongLineNo", "案内", kLongLine.c_str(), "", "１行が長すぎます", IDNO, MAILSAVE_STOPPED},
    {"LongLineYes", "案内", kLongLine.c_str(), "", "１行が長すぎます", IDYES, MAILSAVE_SAVED},
    {"MobileLengthNo", "案内", "本文", kBigImode.c_str(), "文字数が多すぎます", IDNO, MAILSAVE_STOPPED},
    {"MobileLengthYes", "案内", "本文", kBigImode.c_str(), "文字数が多すぎます", IDYES, MAILSAVE_SAVED},
};

class MailEditorCheck : public MailEditorTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(MailEditorCheck, AsksOnceAndSavesOnlyOnYes) {
  const CheckCase& c = GetParam();
  MailEditor editor(Ctx(), session_->GetEnvironmentIni(), prompts_, -1);
  editor.SubjectEdit(0)->setText(QString::fromUtf8(c.subject));
  editor.BodyEdit(0)->setPlainText(QString::fromUtf8(c.normal_body));
  editor.SubjectEdit(1)->setText(QStringLiteral("携帯"));
  // An empty imode_body gives the i-mode tab a short ordinary body, so only the row's own check
  // can ask.
  editor.BodyEdit(1)->setPlainText(QString::fromUtf8(*c.imode_body ? c.imode_body : "携帯本文"));
  ChooseList(editor, everyone_);
  // One answer is queued and exactly one question must be asked, so a row that also raised another
  // check would fail.
  prompts_.Answer({c.answer});
  EXPECT_EQ(c.result, editor.Save());
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].caption, QString::fromUtf8(c.caption));
  // No leaves the store empty, and Yes stores exactly this one mail.
  EXPECT_EQ(MailCount(), c.result == MAILSAVE_SAVED ? 1 : 0);
  // Only the long-line rows hold kLongLine's own buffer, so the pointer comparison picks them out.
  if (c.normal_body == kLongLine.c_str()) {
    // Yes: the wrapped body is back in the editor, the field kept whole on
    // the second line; No: the typing is untouched.
    const QStringList lines = editor.BodyEdit(0)->toPlainText().split(QLatin1Char('\n'));
    if (c.answer == IDYES) {
      ASSERT_EQ(lines.size(), 2);
      EXPECT_EQ(lines[0], QString(140, QLatin1Char('a')));
      EXPECT_TRUE(lines[1].startsWith(QStringLiteral("<%名前(姓)%>"))) << lines[1].toStdString();
      // The wrapped text put back into the editor is what was stored, with LF turned into CR LF.
      EXPECT_EQ(FromSjis(Stored(editor.MailId()).bodies[0]), lines.join(QStringLiteral("\r\n")));
    } else {
      EXPECT_EQ(lines.size(), 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, MailEditorCheck, ::testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.name); });

// With no address list chosen and no kept destination, the save stops on the missing-information
// question and stores nothing.
TEST_F(MailEditorTest, NoDestinationIsRefusedWithNothingStored) {
  MailEditor editor(Ctx(), session_->GetEnvironmentIni(), prompts_, -1);
  editor.SubjectEdit(0)->setText(QStringLiteral("案内"));
  editor.BodyEdit(0)->setPlainText(QStringLiteral("本文"));
  EXPECT_EQ(MAILSAVE_STOPPED, editor.Save());
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].caption, QStringLiteral("メールの情報が足りません"));
  EXPECT_EQ(MailCount(), 0);
}

// The emoji has no code page 932 form. The save is refused with a message naming its code point,
// the editor turns to the tab holding it (2), and the typing is kept.
TEST_F(MailEditorTest, TypedCharacterOutsideShiftJisIsRefusedAndKept) {
  MailEditor editor(Ctx(), session_->GetEnvironmentIni(), prompts_, -1);
  editor.SubjectEdit(0)->setText(QStringLiteral("案内"));
  editor.BodyEdit(2)->setPlainText(QStringLiteral("絵文字😀"));
  ChooseList(editor, everyone_);
  EXPECT_EQ(MAILSAVE_STOPPED, editor.Save());
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_TRUE(prompts_.Asked()[0].text.contains(QStringLiteral("U+1F600")));
  EXPECT_EQ(editor.Tabs()->currentIndex(), 2);
  EXPECT_EQ(editor.BodyEdit(2)->toPlainText(), QStringLiteral("絵文字😀"));
  EXPECT_EQ(MailCount(), 0);
}

struct CopyCase {
  const char* name;
  int answer;
  bool saved;  // the copy can be saved without choosing an address list
};

const CopyCase kCopies[] = {{"HistoryYes", IDYES, true}, {"HistoryNo", IDNO, false}};

class MailEditorCopy : public MailEditorTest, public ::testing::WithParamInterface<CopyCase> {};

// Opening a copy asks once whether to use the source's history. Yes: the box shows the kept
// destination named after the source's ID, and of the three history rows (states "C", "E", "W")
// only customer 1 becomes a recipient. No: nothing is chosen (index -1), the save stops, and the
// store still holds only the source.
TEST_P(MailEditorCopy, AsksWhetherTheSourcesHistoryGivesTheRecipients) {
  const int source = SaveSimpleMail(QStringLiteral("前回の案内"));
  WriteHistory(source, {{1, "C"}, {2, "E"}, {3, "W"}});
  prompts_.Answer({GetParam().answer});
  MailEditor editor(Ctx(), session_->GetEnvironmentIni(), prompts_, source, source);
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].caption, QStringLiteral("送信履歴を利用しますか？"));
  EXPECT_EQ(editor.SubjectEdit(0)->text(), QStringLiteral("前回の案内"));
  if (GetParam().saved) {
    EXPECT_EQ(editor.DestinationBox()->currentText(),
              QStringLiteral("全員(メールID%1の履歴から生成)").arg(source));
  } else {
    EXPECT_EQ(editor.DestinationBox()->currentIndex(), -1);
  }
  // Clear drops the history question so that the save's own questions are counted on their own.
  prompts_.Clear();
  const int result = editor.Save();
  if (GetParam().saved) {
    ASSERT_EQ(MAILSAVE_SAVED, result);
    // The copy gets a new ID, even though the editor was given the source's ID to open.
    EXPECT_NE(editor.MailId(), source);
    EXPECT_EQ(Recipients(editor.MailId()), (std::vector<std::string>{"1"}));
  } else {
    EXPECT_EQ(MAILSAVE_STOPPED, result);
    EXPECT_EQ(prompts_.Asked().back().caption, QStringLiteral("メールの情報が足りません"));
    EXPECT_EQ(MailCount(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, MailEditorCopy, ::testing::ValuesIn(kCopies),
                         [](const auto& info) { return std::string(info.param.name); });

// The mail opened for editing is listed for the send run. The mail in state "A" opens read-only
// and is not listed; its fields are locked, and Save stops with its stored subject unchanged.
// Leaving the block destroys both editors, and their marks release the ID.
TEST_F(MailEditorTest, OpenMailIsHiddenFromTheSendRunAndAMailBeingSentIsReadOnly) {
  const int open = SaveSimpleMail(QStringLiteral("編集中"));
  const int sending = SaveSimpleMail(QStringLiteral("送信中"));
  SetState(sending, "A");
  {
    MailEditor editing(Ctx(), session_->GetEnvironmentIni(), prompts_, open);
    MailEditor watching(Ctx(), session_->GetEnvironmentIni(), prompts_, sending);
    EXPECT_EQ(MailsOpenInEditors(), std::vector<int>{open});
    EXPECT_FALSE(editing.ReadOnly());
    EXPECT_TRUE(watching.ReadOnly());
    EXPECT_TRUE(watching.BodyEdit(0)->isReadOnly());
    EXPECT_EQ(MAILSAVE_STOPPED, watching.Save());
    EXPECT_EQ(FromSjis(Stored(sending).subjects[0]), QStringLiteral("送信中"));
  }
  EXPECT_TRUE(MailsOpenInEditors().empty());
}

// With only the signature stored, a new mail's body stays empty. Once the second option is "Y",
// the ordinary body starts with an empty line and then the signature, its CR LF shown as LF; the
// i-mode tab stays empty.
TEST_F(MailEditorTest, NewMailStartsWithTheSignatureOnlyWhenSwitchedOn) {
  SystemOption* options = session_->GetSystemOption();
  std::string signature = ToSjis(QStringLiteral("--\r\n山田商店"));
  std::string on = "Y";
  ASSERT_EQ(0, options->SetSODataToMemoryPinPoint(80, signature));
  {
    MailEditor editor(Ctx(), session_->GetEnvironmentIni(), prompts_, -1);
    EXPECT_TRUE(editor.BodyEdit(0)->toPlainText().isEmpty());
  }
  ASSERT_EQ(0, options->SetSODataToMemoryPinPoint(81, on));
  MailEditor editor(Ctx(), session_->GetEnvironmentIni(), prompts_, -1);
  EXPECT_EQ(editor.BodyEdit(0)->toPlainText(), QStringLiteral("\n--\n山田商店"));
  EXPECT_TRUE(editor.BodyEdit(1)->toPlainText().isEmpty());
}

TEST_F(MailEditorTest, ReservedTimeChosenInTheEditorIsStored) {
  MailEditor editor(Ctx(), session_->GetEnvironmentIni(), prompts_, -1);
  editor.SubjectEdit(0)->setText(QStringLiteral("案内"));
  editor.BodyEdit(0)->setPlainText(QStringLiteral("本文"));
  ChooseList(editor, everyone_);
  // The time is stored as DateTime with seconds 0.
  editor.ReserveEdit()->setDateTime(QDateTime(QDate(2031, 3, 4), QTime(9, 30)));
  ASSERT_EQ(MAILSAVE_SAVED, editor.Save());
  EXPECT_EQ(Stored(editor.MailId()).reserveDate, DateTime(2031, 3, 4, 9, 30, 0));
}

// A stored height of -18 gives 18 pixels and weight 700 gives bold. The dialog's choice (24 px,
// not bold, italic) is stored as -24, 400 and 1, and applied to every field, for example the
// subject of tab 5.
TEST_F(MailEditorTest, FontComesFromTheEnvironmentAndTheFontDialogStoresIt) {
  EnvironmentIni* ini = session_->GetEnvironmentIni();
  EnvironmentIni::MailFont stored = EnvironmentIni::DefaultMailFont();
  stored.height = -18;
  stored.weight = 700;
  ASSERT_EQ(1, ini->SaveMailFont(stored));
  MailEditor editor(Ctx(), ini, prompts_, -1);
  EXPECT_EQ(editor.BodyEdit(0)->font().pixelSize(), 18);
  EXPECT_TRUE(editor.BodyEdit(3)->font().bold());

  // The handler is armed before ChooseFont because the font dialog runs modally inside that call.
  WhenModal<QFontDialog>([](QFontDialog* dialog) {
    QFont chosen = dialog->currentFont();
    chosen.setPixelSize(24);
    chosen.setBold(false);
    chosen.setItalic(true);
    dialog->setCurrentFont(chosen);
    dialog->accept();
  });
  editor.ChooseFont();
  const EnvironmentIni::MailFont saved = ini->LoadMailFont();
  EXPECT_EQ(saved.height, -24);
  EXPECT_EQ(saved.weight, 400);
  EXPECT_EQ(saved.italic, 1);
  EXPECT_EQ(editor.SubjectEdit(5)->font().pixelSize(), 24);
}

}  // namespace
