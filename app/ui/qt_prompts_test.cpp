// QtPrompts shows real message boxes: buttons, their Japanese texts, the
// default button, the icon and the answer; a question from a worker thread
// is shown on the GUI thread while the worker waits.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <thread>

#include "modal_driver.h"
#include "qt_prompts.h"
#include "sjis.h"

namespace {

// One message-box scenario: the MB_* type, the buttons and default it must show, its icon, what to
// press, and the answer expected.
struct BoxCase {
  const char* name;
  unsigned type;
  QStringList buttons;      // texts, in order
  QString default_button;   // text of the default button
  QMessageBox::Icon icon;
  QString press;            // pressed; empty = Escape
  int answer;
};

// The rows cover a default set by MB_DEFBUTTON2, Escape answering No on a yes/no box, Escape
// answering Cancel when Cancel exists, and one icon each.
const BoxCase kBoxes[] = {
    {"OkInformation", MB_OK | MB_ICONINFORMATION, {"OK"}, "OK", QMessageBox::Information, "OK", IDOK},
    {"YesNoDefaultNo", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, {"はい", "いいえ"}, "いいえ",
     QMessageBox::Question, "はい", IDYES},
    {"YesNoEscapeIsNo", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, {"はい", "いいえ"}, "いいえ",
     QMessageBox::Warning, "", IDNO},
    {"YesNoCancel", MB_YESNOCANCEL | MB_ICONQUESTION, {"はい", "いいえ", "キャンセル"}, "はい",
     QMessageBox::Question, "キャンセル", IDCANCEL},
    {"OkCancelStop", MB_OKCANCEL | MB_ICONSTOP, {"OK", "キャンセル"}, "OK", QMessageBox::Critical, "",
     IDCANCEL},
};

class QtPromptsBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(QtPromptsBox, ShowsTheButtonsIconAndDefaultAndGivesTheAnswer) {
  const BoxCase& row = GetParam();
  QtPrompts prompts;
  QStringList seen_buttons;
  QString seen_default, seen_text, seen_title;
  QMessageBox::Icon seen_icon = QMessageBox::NoIcon;
  // The callback records what the shown box holds, then presses the row's button, or Escape when
  // the row names none.
  WhenModal<QMessageBox>([&](QMessageBox* box) {
    seen_title = box->windowTitle();
    seen_text = box->text();
    seen_icon = box->icon();
    for (QAbstractButton* b : box->buttons()) seen_buttons << PlainButtonText(b->text());
    if (box->defaultButton() != nullptr) seen_default = PlainButtonText(box->defaultButton()->text());
    if (row.press.isEmpty()) {
      QTest::keyClick(box, Qt::Key_Escape);
    } else {
      ButtonNamed(box, row.press)->click();
    }
  });
  // The text holds "\r\n" so that the check on seen_text proves it arrives as a single "\n".
  const int answer = prompts.MessageBox(ToSjis(QStringLiteral("1行目\r\n2行目")).c_str(),
                                        ToSjis(QStringLiteral("終了の確認")).c_str(), row.type);
  EXPECT_EQ(answer, row.answer);
  EXPECT_EQ(seen_title, QStringLiteral("終了の確認"));
  EXPECT_EQ(seen_text, QStringLiteral("1行目\n2行目"));
  EXPECT_EQ(seen_icon, row.icon);
  for (const QString& b : row.buttons) EXPECT_TRUE(seen_buttons.contains(b)) << b.toStdString();
  // Together with the contains checks, the size check rules out extra buttons.
  EXPECT_EQ(seen_buttons.size(), row.buttons.size());
  EXPECT_EQ(seen_default, row.default_button);
}

INSTANTIATE_TEST_SUITE_P(Rows, QtPromptsBox, ::testing::ValuesIn(kBoxes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QtPrompts, AQuestionFromAWorkerIsAnsweredOnTheGuiThread) {
  QtPrompts prompts;
  Qt::HANDLE box_thread = nullptr;
  WhenModal<QMessageBox>([&](QMessageBox* box) {
    box_thread = QThread::currentThreadId();
    ButtonNamed(box, QStringLiteral("はい"))->click();
  });
  // No answer constant is 0, so 0 marks that the worker has not returned yet.
  std::atomic<int> answer{0};
  std::thread worker([&] {
    // A null caption also exercises the product-name fallback.
    answer = prompts.MessageBox("dial?", nullptr, MB_YESNO | MB_DEFBUTTON2);
  });
  // The GUI thread keeps its event loop running while the worker waits.
  while (answer.load() == 0) QTest::qWait(5);
  worker.join();
  EXPECT_EQ(answer.load(), IDYES);
  // The box ran on this test's thread, not on the worker's.
  EXPECT_EQ(box_thread, QThread::currentThreadId());
}

// An emoji has no CP932 code. The refusal box must appear once, and then the same dialog returns
// with the text still typed.
TEST(QtPrompts, TypedPasswordOutsideCp932IsRefusedAndAskedAgain) {
  QtPrompts prompts;
  int refusals = 0;
  WhenModal<QDialog>([&](QDialog* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>();
    edit->setText(QString::fromUtf8("pass😀"));
    WhenModal<QMessageBox>([&, dialog, edit](QMessageBox* box) {
      ++refusals;
      box->accept();
      // Back in the same dialog, the typing is kept; the user fixes it.
      WhenModal<QDialog>([edit](QDialog* again) {
        EXPECT_EQ(edit->text(), QString::fromUtf8("pass😀"));
        // The half-width katakana is a one-byte CP932 character, so the accepted answer ends in
        // that single byte.
        edit->setText(QStringLiteral("passｱ"));
        again->accept();
      }, box);
    });
    dialog->accept();
  });
  std::string answer;
  ASSERT_EQ(prompts.PromptText("pw", nullptr, true, &answer), IDOK);
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(answer, "pass\xb1");
}

TEST(QtPrompts, CredentialsNeedAnId) {
  QtPrompts prompts;
  QString refusal;
  WhenModal<QDialog>([&](QDialog* dialog) {
    ASSERT_EQ(dialog->objectName(), QStringLiteral("credentials"));
    // Only the password is filled in, so the first OK must be refused for the empty ID.
    dialog->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("secret"));
    WhenModal<QMessageBox>([&, dialog](QMessageBox* box) {
      refusal = box->windowTitle() + QLatin1Char('/') + box->text();
      box->accept();
      WhenModal<QDialog>([](QDialog* again) {
        again->findChild<QLineEdit*>(QStringLiteral("id"))->setText(QStringLiteral("user1"));
        // The password typed before the refusal must survive into the accepted result.
        ButtonNamed(again, QStringLiteral("OK"))->click();
      }, box);
    });
    ButtonNamed(dialog, QStringLiteral("OK"))->click();
  });
  std::string id, password;
  ASSERT_EQ(prompts.PromptCredentials("cred", nullptr, &id, &password), IDOK);
  EXPECT_EQ(refusal, QStringLiteral("ダイアルアップ/IDが未入力です"));
  EXPECT_EQ(id, "user1");
  EXPECT_EQ(password, "secret");
}

TEST(QtPrompts, PipeFiltersBecomeQtFilters) {
  // A name that already holds '(' is kept verbatim, and the trailing empty element forms no pair.
  EXPECT_EQ(QtFilterFromPipes(QStringLiteral("環境ファイル(*.env)|*.env|")),
            QStringLiteral("環境ファイル(*.env)"));
  EXPECT_EQ(QtFilterFromPipes(QStringLiteral("CSV|*.csv;*.txt|すべて (*.*)|*.*||")),
            QStringLiteral("CSV (*.csv *.txt);;すべて (*.*)"));
}

}  // namespace
