// A mail's way through the desktop: the main window's commands open the
// mail windows, a mail is reserved and taken back, an HTML mail written in
// its editor is sent by the engine and read by an independent MIME decoder
// (Python's email package), and its send history is shown afterwards. Files
// named on the command line open in the editors.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

#include "engine/engine_test_support.h"
#include "engine/send_engine.h"
#include "history_window.h"
#include "html_mail_editor.h"
#include "mail_editor.h"
#include "mail_list_model.h"
#include "mail_windows_env.h"
#include "main_window.h"
#include "modal_driver.h"
#include "reserve_dialog.h"
#include "shell/clock.h"
#include "shell/mail_reserve.h"
#include "shell/test_prompts_test_support.h"
#include "storage/system_option.h"

namespace {

class MailFlowTest : public MailWindowsTest {
 protected:
  // The program clock is set to the fake clock, starting at 2030-01-01 10:00, so reservation
  // checks and the send run see that time.
  void SetUp() override {
    MailWindowsTest::SetUp();
    SetProgramClock(&clock_);
  }
  void TearDown() override {
    // The clock is reset before the base teardown, so no global pointer to this fixture's clock
    // outlives the test.
    SetProgramClock(nullptr);
    MailWindowsTest::TearDown();
  }
  // The decoded parts of a message, as "subject\n--plain--\n...\n--html--\n...".
  static QString DecodeWithPython(const std::string& message) {
    // The raw message goes to python3 on stdin. The output is the subject, then for each text part
    // a "--subtype--" line and its decoded content, joined by newlines.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral(
                      "import sys, email, email.policy, email.header\n"
                      "m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)\n"
                      "out = [str(m['subject'])]\n"
                      "for part in m.walk():\n"
                      "    if part.get_content_maintype() == 'text':\n"
                      "        out.append('--' + part.get_content_subtype() + '--')\n"
                      "        out.append(part.get_content())\n"
                      "sys.stdout.buffer.write('\\n'.join(out).encode('utf-8'))\n")});
    python.write(message.data(), static_cast<qint64>(message.size()));
    // Closing the write channel gives the script end of input, so its read returns.
    python.closeWriteChannel();
    // A failed start, no finish within 20 seconds, or a nonzero exit records a failure with the
    // script's stderr and returns an empty string.
    if (!python.waitForFinished(20000) || python.exitCode() != 0) {
      ADD_FAILURE() << python.readAllStandardError().toStdString();
      return QString();
    }
    return QString::fromUtf8(python.readAllStandardOutput());
  }
  void PointSmtpAt(int port) {
    // The address, the local server's host and port, and the name are set in memory first; then
    // the whole set is written to the file.
    SystemOption* options = session_->GetSystemOption();
    for (const auto& v : std::vector<std::pair<int, std::string>>{
             {0, "shop@example.jp"}, {8, "127.0.0.1"}, {9, std::to_string(port)}, {4, "shop"}}) {
      std::string value = v.second;
      ASSERT_EQ(0, options->SetSODataToMemoryPinPoint(v.first, value));
    }
    ASSERT_EQ(0, options->WriteSODataFromMemoryToFile());
  }

  FakeClock clock_{DateTime(2030, 1, 1, 10, 0, 0)};
};

TEST_F(MailFlowTest, MainWindowEnablesTheMailCommands) {
  MainWindow window(*session_, prompts_);
  window.AttachEnvironment();
  QStringList enabled;
  // After AttachEnvironment, every listed command must appear enabled in some top-level menu.
  for (QAction* top : window.menuBar()->actions()) {
    for (QAction* a : top->menu()->actions()) {
      if (a->isEnabled()) enabled << a->text();
    }
  }
  for (const char* command : {"新規テキストメール(&T)", "新規HTMLメール(&H)", "編集(&E)", "送信予約(&R)...",
                              "送信予約の解除(&Z)", "送信履歴(&I)...", "アドレス帳(&A)...", "システム設定(&O)..."}) {
    EXPECT_TRUE(enabled.contains(QString::fromUtf8(command))) << command;
  }
  window.DetachEnvironment();
}

TEST_F(MailFlowTest, ReserveFromTheMainWindowShowsStateAndTimeAndUnreserveTakesItBack) {
  const int id = SaveSimpleMail(QStringLiteral("春のセール"));
  MainWindow window(*session_, prompts_);
  window.AttachEnvironment();
  window.Model()->Refresh();
  window.SelectMail(id);
  // The handler is armed before ReserveSelectedMail because the dialog is modal. With the clock at
  // 10:00, choosing 10:05 is stored as 10:10:00 with state "W".
  WhenModal<ReserveDialog>([](ReserveDialog* dialog) {
    dialog->TimeEdit()->setDateTime(QDateTime(QDate(2030, 1, 1), QTime(10, 5)));
    EXPECT_EQ(RESERVE_DONE, dialog->Reserve());
  });
  window.ReserveSelectedMail();
  MailListViewer* list = session_->GetMailListViewer();
  EXPECT_EQ(list->GetMailListElement(id, MAILLIST_STATE), "W");
  EXPECT_EQ(list->GetMailListElement(id, MAILLIST_RESERVEDATE), "2030/01/01 10:10:00");
  // The row shows the state's text and the rounded time.
  QStringList row;
  for (int c = 0; c < window.Model()->columnCount(); ++c) {
    row << window.Model()->index(0, c).data().toString();
  }
  // The row shows the time without seconds and the state's text, not its letter.
  EXPECT_TRUE(row.join(QLatin1Char('|')).contains(QStringLiteral("2030/01/01 10:10"))) << row.join('|').toStdString();
  EXPECT_TRUE(row.contains(QStringLiteral("送信待ち"))) << row.join('|').toStdString();

  window.UnreserveSelectedMail();
  // Taking the reservation back returns the state to "D".
  EXPECT_EQ(list->GetMailListElement(id, MAILLIST_STATE), "D");
  window.DetachEnvironment();
}

TEST_F(MailFlowTest, ReservingATimeInThePastIsRefusedAndTheDialogStays) {
  const int id = SaveSimpleMail(QStringLiteral("春のセール"));
  ReserveDialog dialog(Ctx(), prompts_, id);
  // The chosen time is a day before the fake clock's 2030-01-01 10:00. It is refused, result()
  // stays 0 because the dialog was not accepted, one message is shown, and the state stays "D".
  dialog.TimeEdit()->setDateTime(QDateTime(QDate(2029, 12, 31), QTime(9, 0)));
  EXPECT_EQ(RESERVE_REFUSED, dialog.Reserve());
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(session_->GetMailListViewer()->GetMailListElement(id, MAILLIST_STATE), "D");
}

TEST_F(MailFlowTest, HtmlMailIsSentWithItsTextAndMarkupAndItsHistoryShown) {
  engine_test::RuleSmtpServer server;
  PointSmtpAt(server.port());

  HtmlMailEditor editor(Ctx(), prompts_, -1);
  editor.show();
  editor.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
  // The field goes into the subject at the cursor after "ご案内 ", and "様" follows it.
  editor.SubjectEdit()->setText(QStringLiteral("ご案内 "));
  editor.SubjectEdit()->setFocus();
  editor.InsertField(kElementNameSei);
  editor.SubjectEdit()->insert(QStringLiteral("様"));
  editor.RichEdit()->setFocus();
  editor.RichEdit()->insertPlainText(QStringLiteral("こんにちは "));
  editor.InsertField(kElementNameSei);
  // "&", "<" and ">" are typed here so the plain part can be checked for them raw and the HTML
  // part for them escaped.
  editor.RichEdit()->insertPlainText(QStringLiteral(" 様 & <ご家族> の皆様\n"));
  editor.ToggleBold();
  editor.RichEdit()->insertPlainText(QStringLiteral("大特価"));
  editor.ToggleBold();
  editor.SetColour(QColor(0xcc, 0x00, 0x00));
  editor.RichEdit()->insertPlainText(QStringLiteral("赤い字"));
  editor.InsertLink(QStringLiteral("https://example.jp/sale?a=1&b=2"), QStringLiteral("セール会場"));
  editor.InsertImage(QStringLiteral("https://example.jp/logo.png"));
  // PlainFromRich fills the plain part from the rich text, so the plain alternative carries the
  // same words with the field marker.
  editor.PlainFromRich();
  editor.DestinationBox()->setCurrentIndex(editor.DestinationBox()->findData(everyone_));
  const int saved = editor.Save();
  // The save should raise no question, so each one asked is reported as a failure.
  for (const AskedBox& b : prompts_.Asked()) ADD_FAILURE() << b.caption.toStdString() << ": " << b.text.toStdString();
  ASSERT_EQ(MAILSAVE_SAVED, saved);
  const int id = editor.MailId();
  // The stored HTML carries no private styling of the editing component.
  EXPECT_EQ(FromSjis(Stored(id).bodies[0]).indexOf(QStringLiteral("-qt-")), -1);
  // HTML mails go to PC addresses only.
  EXPECT_EQ(Recipients(id), std::vector<std::string>{"1"});

  // The mail is reserved at the clock's own time, then the clock moves 30 minutes on before the
  // engine runs.
  ASSERT_EQ(RESERVE_DONE, ReserveMail(Ctx(), id, DateTime(2030, 1, 1, 10, 0, 0), clock_, prompts_));
  clock_.Set(DateTime(2030, 1, 1, 10, 30, 0));
  {
    // The engine lives only in this block, so it is gone before the server's messages and the
    // history are read.
    SendEngine send(session_->GetEnvManager(), session_->GetSystemOption(), session_->GetDatabaseEdit(),
                    session_->GetMailListViewer(), nullptr, nullptr, &clock_);
    ASSERT_EQ(0, send.RunSend(id)) << send.GetErrMsg().GetLastMsg();
    send.SaveSendResult(1);
  }
  const auto messages = server.Messages("yamada@example.jp");
  ASSERT_EQ(messages.size(), 1u);
  const QString decoded = DecodeWithPython(messages[0]);
  // In the sent message the field is replaced by the customer's family name in both the subject
  // and the body, and no "<%" marker is left in the HTML.
  EXPECT_TRUE(decoded.startsWith(QStringLiteral("ご案内 山田様\n"))) << decoded.toStdString();
  const int plain = decoded.indexOf(QStringLiteral("--plain--"));
  const int html = decoded.indexOf(QStringLiteral("--html--"));
  ASSERT_GE(plain, 0);
  ASSERT_GT(html, plain);
  const QString plain_text = decoded.mid(plain, html - plain);
  const QString html_text = decoded.mid(html);
  EXPECT_TRUE(plain_text.contains(QStringLiteral("こんにちは 山田 様 & <ご家族> の皆様"))) << plain_text.toStdString();
  for (const QString& markup : {QStringLiteral("こんにちは 山田 様 &amp; &lt;ご家族&gt; の皆様"),
                                QStringLiteral("font-weight:700;\">大特価</span>"),
                                QStringLiteral("color:#cc0000;\">赤い字"),
                                QStringLiteral("<a href=\"https://example.jp/sale?a=1&amp;b=2\">"),
                                QStringLiteral("<img src=\"https://example.jp/logo.png\"")}) {
    EXPECT_TRUE(html_text.contains(markup)) << markup.toStdString() << "\n" << html_text.toStdString();
  }
  EXPECT_FALSE(html_text.contains(QStringLiteral("<%")));

  // Opened again, the stored mail comes back through the EML decoder.
  {
    HtmlMailEditor again(Ctx(), prompts_, id);
    // Reopened from the store, the subject shows the field marker again rather than the name.
    EXPECT_EQ(again.SubjectEdit()->text(), QStringLiteral("ご案内 <%名前(姓)%>様"));
    EXPECT_TRUE(again.RichEdit()->toPlainText().contains(QStringLiteral("大特価赤い字")));
    EXPECT_TRUE(again.PlainEdit()->toPlainText().startsWith(QStringLiteral("こんにちは <%名前(姓)%> 様")));
  }

  // The send history of the mail after the run.
  HistoryWindow history(Ctx(), session_->GetEnvironmentIni(), id);
  // The history loads in the background. The spy exists before Loaded() is checked, so a load that
  // finishes in between is still seen; the wait is capped at 10 seconds.
  QSignalSpy loaded(&history, &HistoryWindow::loaded);
  ASSERT_TRUE(history.Loaded() || loaded.wait(10000));
  ASSERT_EQ(history.Table()->rowCount(), 1);
  QStringList cells;
  for (int c = 0; c < history.Table()->columnCount(); ++c) cells << history.Table()->item(0, c)->text();
  EXPECT_TRUE(cells.contains(QStringLiteral("yamada@example.jp")));
  EXPECT_TRUE(cells.contains(QStringLiteral("送信済み")));
  EXPECT_TRUE(cells.contains(QStringLiteral("無")));
  EXPECT_TRUE(history.Report()->text().contains(QStringLiteral("送信数：1通")));
}

TEST_F(MailFlowTest, UnsavedTypingKeepsTheEditorOpenUntilTheUserLetsItGo) {
  MainWindow window(*session_, prompts_);
  window.AttachEnvironment();
  QPointer<QWidget> untouched = window.NewHtmlMail();
  auto* editor = static_cast<MailEditor*>(window.NewTextMail());
  QPointer<QWidget> typed = editor;
  editor->BodyEdit(0)->setPlainText(QStringLiteral("書きかけ"));
  // The untouched HTML editor closes without a question. The typed text editor asks with its own
  // caption and No as the default button, and No keeps it open, so closing fails.
  prompts_.Answer({IDNO});
  EXPECT_FALSE(window.CloseMailWindows(true));
  EXPECT_FALSE(typed.isNull());
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].caption, QStringLiteral("テキストメール作成"));
  EXPECT_TRUE(prompts_.Asked()[0].type & MB_DEFBUTTON2);
  // Yes lets the typed editor go, so both windows close; the count of two shows the untouched
  // editor never asked.
  prompts_.Answer({IDYES});
  EXPECT_TRUE(window.CloseMailWindows(true));
  EXPECT_TRUE(typed.isNull());
  EXPECT_TRUE(untouched.isNull());
  EXPECT_EQ(prompts_.Asked().size(), 2u);  // the untouched editor asked nothing
  window.DetachEnvironment();
}

struct FileCase {
  const char* name;
  const char* file;
  bool html;
};

const FileCase kFiles[] = {{"TextFile", "案内.txt", false}, {"EmlFile", "案内.eml", true}};

class OpenFileInEditor : public MailFlowTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(OpenFileInEditor, OpensANewMailInTheRightEditor) {
  // The file is written in Shift-JIS. A .txt opens in the text editor as a new mail (ID -1) with
  // CR LF shown as LF. A multipart .eml opens in the HTML editor with its subject decoded, the
  // plain part in the plain edit, and the bold HTML text in the rich edit.
  const QString path = dir_.filePath(QString::fromUtf8(GetParam().file));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const std::string body = ToSjis(QStringLiteral("一行目\r\n二行目\r\n"));
  if (GetParam().html) {
    const std::string eml =
        "Subject: =?ISO-2022-JP?B?GyRCJDQwRkZiGyhC?=\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\n" + body +
        "--b\r\nContent-Type: text/html; charset=Shift_JIS\r\n\r\n<html><body><b>" + ToSjis(QStringLiteral("太字")) +
        "</b></body></html>\r\n--b--\r\n";
    file.write(eml.data(), static_cast<qint64>(eml.size()));
  } else {
    file.write(body.data(), static_cast<qint64>(body.size()));
  }
  file.close();
  MainWindow window(*session_, prompts_);
  window.AttachEnvironment();
  QWidget* opened = window.OpenFileInEditor(path);
  ASSERT_NE(opened, nullptr);
  if (GetParam().html) {
    auto* editor = qobject_cast<HtmlMailEditor*>(opened);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->SubjectEdit()->text(), QStringLiteral("ご案内"));
    EXPECT_EQ(editor->PlainEdit()->toPlainText(), QStringLiteral("一行目\n二行目\n"));
    EXPECT_TRUE(editor->RichEdit()->toHtml().contains(QStringLiteral("太字")));
  } else {
    auto* editor = qobject_cast<MailEditor*>(opened);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->BodyEdit(0)->toPlainText(), QStringLiteral("一行目\n二行目\n"));
    EXPECT_EQ(editor->MailId(), -1);
  }
  // The editor is closed before DetachEnvironment so no mail window is left open on the
  // environment.
  opened->close();
  window.DetachEnvironment();
}

INSTANTIATE_TEST_SUITE_P(Rows, OpenFileInEditor, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
