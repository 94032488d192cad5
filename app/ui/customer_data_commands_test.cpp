// Import, export, backup and restore through the customer windows: a CP932
// file through every page of the import wizard (faulty lines, a stop in the
// middle), export in each mode read back by an import, backup then restore,
// and the refusals while a send/receive cycle runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QTableWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdio>
#include <set>

#include "customer_backup_restore.h"
#include "customer_export_window.h"
#include "customer_import_wizard.h"
#include "customer_window_fixture.h"
#include "modal_driver.h"
#include "shell/customer_backup_service.h"
#include "shell/customer_export.h"
#include "shell/customer_import_service.h"

namespace {

// Converts UTF-8 text to Shift-JIS bytes, for files the import reads as CP932.
std::string Sjis(const char* utf8) { return ToSjis(QString::fromUtf8(utf8)); }

class CustomerDataTest : public CustomerWindowTest {
 protected:
  void SetUp() override {
    // Four customers; customer 3's extra "Y" marks it as not live, so three customers are live.
    Open({JaCustomer(1, "hanako@example.jp", "山田", "東京都"), JaCustomer(2, "jiro@example.jp", "髙橋", "大阪府"),
          JaCustomer(3, "gone@example.jp", "佐藤", "東京都", "Y"), JaCustomer(4, "saburo@example.jp", "阿部", "北海道")});
  }
  // Live customers as "address name prefecture".
  std::set<QString> Live() {
    std::set<QString> out;
    std::vector<int> ids;
    db().GetDBIDWithoutDelete(ids);
    // Elements 1, 2 and 11 are read as the address, the family name and the prefecture, as the
    // expected sets show.
    for (int id : ids) out.insert(Element(id, 1) + QLatin1Char(' ') + Element(id, 2) + QLatin1Char(' ') + Element(id, 11));
    return out;
  }
  // Walks the wizard from its first page to the run page.
  void ToRunPage(CustomerImportWizard& wizard) {
    wizard.show();
    // The wizard must open on the file page; next() moves on only when the file opens, and the
    // message boxes are printed on failure.
    ASSERT_EQ(wizard.currentId(), CustomerImportWizard::kFilePage);
    wizard.next();
    ASSERT_EQ(wizard.currentId(), CustomerImportWizard::kColumnsPage) << Boxes();
  }
  std::string Boxes() {
    std::string out;
    // Each message box asked becomes a "caption: text" line for failure output.
    for (const auto& b : prompts_.Asked()) out += b.caption.toStdString() + ": " + b.text.toStdString() + "\n";
    return out;
  }
};

// Walks one CP932 file with a header, two faulty lines and a repeated address through the file,
// columns, mode and run pages.
TEST_F(CustomerDataTest, Cp932FileThroughEveryWizardPage) {
  const std::string csv = tmp_.Path("顧客.csv");
  ASSERT_EQ(0, WriteFileAtomically(csv.c_str(),
                                   Sjis("メールアドレス,姓,名,都道府県,郵便番号上\r\n"
                                        "taro@example.jp,山田,太郎,東京都,100\r\n"
                                        "bad@example.jp,佐藤,花子,大阪府,1x0\r\n"
                                        ",無名,,,\r\n"
                                        "TARO@example.jp,山田,太郎,神奈川県,100\r\n"
                                        "kei@example.jp,髙橋,圭,北海道,060\r\n")));
  CustomerImportWizard wizard(nullptr, *session_);
  bool started = false, ended = false;
  QObject::connect(&wizard, &CustomerImportWizard::ImportStarting, [&] { started = true; });
  QObject::connect(&wizard, &CustomerImportWizard::ImportEnded, [&] { ended = true; });
  wizard.PathEdit()->setText(FromSjis(csv));
  wizard.SkipFirst()->setChecked(true);
  ToRunPage(wizard);

  // The sample shows the header and the lines, split at the commas.
  EXPECT_EQ(wizard.Samples()->columnCount(), 5);
  // Row 0 of the sample table is the header, so row 5 is the last data line.
  EXPECT_EQ(wizard.Samples()->item(5, 1)->text(), QStringLiteral("髙橋"));
  // The header names the address and prefecture columns; the rest by hand.
  EXPECT_EQ(wizard.ColumnOf(1)->currentIndex(), 1);
  EXPECT_EQ(wizard.ColumnOf(11)->currentIndex(), 4);
  EXPECT_EQ(wizard.ColumnOf(0), nullptr);  // the ID never comes from a file
  // Family name, given name and element 9 are mapped by hand to columns 2, 3 and 5.
  wizard.ColumnOf(2)->setCurrentIndex(2);
  wizard.ColumnOf(3)->setCurrentIndex(3);
  wizard.ColumnOf(9)->setCurrentIndex(5);
  wizard.next();
  ASSERT_EQ(wizard.currentId(), CustomerImportWizard::kModePage);
  // Five data lines after the skipped header give the estimate of about five.
  EXPECT_TRUE(wizard.Estimate()->text().contains(QStringLiteral("約5件"))) << wizard.Estimate()->text().toStdString();
  wizard.next();
  ASSERT_EQ(wizard.currentId(), CustomerImportWizard::kRunPage);
  // QTRY keeps processing events until Finished() holds or 20 seconds pass.
  QTRY_VERIFY_WITH_TIMEOUT(wizard.Finished(), 20000);

  EXPECT_TRUE(started && ended);
  EXPECT_EQ(wizard.Result(), IMPORT_DONE);
  EXPECT_EQ(wizard.Outcome().imported, 3);
  EXPECT_EQ(wizard.Outcome().faulty_line_numbers, (std::vector<int>{3, 4}));
  EXPECT_TRUE(wizard.ResultText()->text().startsWith(QStringLiteral("3件の個人情報をインポートしました")));
  EXPECT_TRUE(wizard.FaultyLines()->toPlainText().startsWith(QStringLiteral("3行目：bad@example.jp,佐藤,花子,大阪府,1x0\n4行目：")));
  // The later line with the same address updated the first one.
  EXPECT_EQ(Live(), (std::set<QString>{QStringLiteral("hanako@example.jp 山田 東京都"),
                                       QStringLiteral("jiro@example.jp 髙橋 大阪府"),
                                       QStringLiteral("saburo@example.jp 阿部 北海道"),
                                       QStringLiteral("TARO@example.jp 山田 神奈川県"),
                                       QStringLiteral("kei@example.jp 髙橋 北海道")}));
  // Six records on disk: the four from SetUp plus two new customers, since the differently cased
  // address updated an existing customer.
  EXPECT_EQ(OnDisk().size(), 6u);  // written at once
  EXPECT_TRUE(prompts_.Asked().empty()) << Boxes();
}

// Checks the detected encoding, the sample re-read after a manual encoding choice, and an
// unrepresentable character reported as a faulty line.
TEST_F(CustomerDataTest, Utf8FileShowsItsEncodingAndTheChoiceChangesTheSamples) {
  // A spreadsheet's UTF-8 file with its byte-order mark; line 3 holds a
  // character Shift-JIS cannot hold.
  const std::string csv = tmp_.Path("utf8.csv");
  ASSERT_EQ(0, WriteFileAtomically(csv.c_str(), "\xEF\xBB\xBF"
                                                 "メールアドレス,姓\r\n"
                                                 "taro@example.jp,吉田\r\n"
                                                 "emoji@example.jp,\xF0\x9F\x98\x80\r\n"
                                                 "kei@example.jp,髙橋\r\n"));
  CustomerImportWizard wizard(nullptr, *session_);
  wizard.PathEdit()->setText(FromSjis(csv));
  wizard.SkipFirst()->setChecked(true);
  ToRunPage(wizard);
  // Detection names UTF-8 with a byte-order mark, and the mark is not part of the first sample
  // cell.
  EXPECT_EQ(wizard.EncodingText()->text(), QStringLiteral("自動判定：UTF-8 (BOM付き)"));
  EXPECT_EQ(wizard.Samples()->item(0, 0)->text(), QStringLiteral("メールアドレス"));
  EXPECT_EQ(wizard.Samples()->item(1, 1)->text(), QStringLiteral("吉田"));
  // The character that Shift-JIS cannot hold is shown in brackets in the sample; the same line is
  // reported as faulty after the run.
  EXPECT_EQ(wizard.Samples()->item(2, 1)->text(), QStringLiteral("[U+1F600]"));
  EXPECT_EQ(wizard.ColumnOf(1)->currentIndex(), 1);  // the header still names the address column

  const auto choose = [&](int encoding) {
    wizard.Encoding()->setCurrentIndex(wizard.Encoding()->findData(encoding));
  };
  // Choosing Shift-JIS re-reads the same bytes, so the sample changes; choosing UTF-8 again
  // restores it and sets the request's encoding.
  choose(IMPORT_ENCODING_SJIS);
  EXPECT_EQ(wizard.EncodingText()->text(), QStringLiteral("Shift-JIS (指定)"));
  EXPECT_NE(wizard.Samples()->item(1, 1)->text(), QStringLiteral("吉田"));
  choose(IMPORT_ENCODING_UTF8);
  EXPECT_EQ(wizard.Samples()->item(1, 1)->text(), QStringLiteral("吉田"));
  EXPECT_EQ(wizard.Request().encoding, IMPORT_ENCODING_UTF8);

  // Only the detected address column and the family name are mapped, so the prefecture is empty,
  // which is why the expected Live strings end in a space.
  wizard.ColumnOf(2)->setCurrentIndex(2);
  wizard.next();
  wizard.next();
  QTRY_VERIFY_WITH_TIMEOUT(wizard.Finished(), 20000);
  EXPECT_EQ(wizard.Result(), IMPORT_DONE);
  EXPECT_EQ(wizard.Outcome().imported, 2);
  EXPECT_EQ(wizard.Outcome().faulty_line_numbers, (std::vector<int>{3}));
  EXPECT_TRUE(wizard.FaultyLines()->toPlainText().startsWith(QStringLiteral("3行目：emoji@example.jp,[U+1F600]")))
      << wizard.FaultyLines()->toPlainText().toStdString();
  EXPECT_TRUE(Live().count(QStringLiteral("taro@example.jp 吉田 ")));
  EXPECT_TRUE(Live().count(QStringLiteral("kei@example.jp 髙橋 ")));
}

// A file that cannot be opened and an address column set to none each keep the wizard on its page
// with a message.
TEST_F(CustomerDataTest, WizardRefusesAFileThatCannotBeOpenedAndAMissingAddressColumn) {
  CustomerImportWizard wizard(nullptr, *session_);
  wizard.show();
  wizard.PathEdit()->setText(QStringLiteral("/nonexistent/顧客.csv"));
  wizard.next();
  EXPECT_EQ(wizard.currentId(), CustomerImportWizard::kFilePage);
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].text, QStringLiteral("対象のファイルをオープンできませんでした"));

  const std::string csv = tmp_.Path("a.csv");
  ASSERT_EQ(0, WriteFileAtomically(csv.c_str(), "x@example.jp,a\r\n"));
  wizard.PathEdit()->setText(FromSjis(csv));
  wizard.next();
  ASSERT_EQ(wizard.currentId(), CustomerImportWizard::kColumnsPage);
  // Index 0 unassigns the address column, which next() then refuses.
  wizard.ColumnOf(1)->setCurrentIndex(0);
  wizard.next();
  EXPECT_EQ(wizard.currentId(), CustomerImportWizard::kColumnsPage);
  EXPECT_EQ(prompts_.Asked().back().text, QStringLiteral("メールアドレスを取り込む列を指定してください"));
}

TEST_F(CustomerDataTest, StopInTheMiddleKeepsWhatWasImported) {
  const std::string csv = tmp_.Path("stream.csv");
  // A one-line file lets the columns page be set up before the file is swapped for a pipe.
  ASSERT_EQ(0, WriteFileAtomically(csv.c_str(), "a1@example.jp\r\n"));
  CustomerImportWizard wizard(nullptr, *session_);
  wizard.PathEdit()->setText(FromSjis(csv));
  ToRunPage(wizard);
  wizard.ColumnOf(1)->setCurrentIndex(1);
  wizard.next();
  ASSERT_EQ(wizard.currentId(), CustomerImportWizard::kModePage);
  // From here the file is a pipe that this test feeds line by line, so the
  // stop falls exactly between two lines.
  ASSERT_EQ(0, std::remove(csv.c_str()));
  ASSERT_EQ(0, mkfifo(csv.c_str(), 0600));
  wizard.next();
  ASSERT_EQ(wizard.currentId(), CustomerImportWizard::kRunPage);
  // Event processing lets the import open the pipe for reading; opening a FIFO for writing blocks
  // until a reader exists.
  QTest::qWait(1);  // the import starts from the event loop
  FILE* pipe = std::fopen(csv.c_str(), "wb");
  ASSERT_NE(pipe, nullptr);
  for (int i = 1; i <= 5; ++i) std::fprintf(pipe, "s%d@example.jp\r\n", i);
  std::fflush(pipe);
  QTRY_COMPARE_WITH_TIMEOUT(wizard.Progress()->value(), 5, 20000);
  EXPECT_TRUE(wizard.Running());
  // After the stop the five imported customers stay: three live customers plus five gives eight
  // live IDs, and four records plus five are on disk.
  wizard.StopButton()->click();
  for (int i = 6; i <= 10; ++i) std::fprintf(pipe, "s%d@example.jp\r\n", i);
  std::fclose(pipe);
  QTRY_VERIFY_WITH_TIMEOUT(wizard.Finished(), 20000);

  EXPECT_EQ(wizard.Result(), IMPORT_DONE);
  EXPECT_EQ(wizard.Outcome().imported, 5);
  std::vector<int> ids;
  db().GetDBIDWithoutDelete(ids);
  EXPECT_EQ(ids.size(), 3u + 5u);
  EXPECT_EQ(OnDisk().size(), 4u + 5u);
}

// Choosing replace asks for confirmation; a No answer must cancel the whole import.
TEST_F(CustomerDataTest, ReplaceIsConfirmedAndNoKeepsEveryCustomer) {
  const std::string csv = tmp_.Path("b.csv");
  ASSERT_EQ(0, WriteFileAtomically(csv.c_str(), "new@example.jp\r\n"));
  CustomerImportWizard wizard(nullptr, *session_);
  wizard.PathEdit()->setText(FromSjis(csv));
  ToRunPage(wizard);
  wizard.ColumnOf(1)->setCurrentIndex(1);
  wizard.next();
  wizard.ReplaceButton()->setChecked(true);
  // The answer is No; the test expects the second button as the default, the import cancelled, and
  // still four records on disk.
  prompts_.Answer({IDNO});
  wizard.next();
  QTRY_VERIFY_WITH_TIMEOUT(wizard.Finished(), 20000);
  EXPECT_EQ(wizard.Result(), IMPORT_CANCELLED);
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].type & MB_DEFMASK, unsigned(MB_DEFBUTTON2));
  EXPECT_TRUE(prompts_.Asked()[0].text.contains(QStringLiteral("送信待ちのメールは今の宛先に送信されなくなります"))) << Boxes();
  EXPECT_EQ(OnDisk().size(), 4u);
}

TEST_F(CustomerDataTest, CommandsAreRefusedWhileACycleRuns) {
  // With a cycle running, each of the four commands refuses, and the captions are checked in the
  // order of the calls.
  EXPECT_FALSE(CustomerImportWizard::Allowed(prompts_, true));
  EXPECT_EQ(0, RunExportCommand(nullptr, db(), prompts_, true));
  EXPECT_EQ(0, RunBackupCommand(nullptr, db(), prompts_, true));
  RestoreOutcome outcome;
  EXPECT_EQ(0, RunRestoreCommand(nullptr, db(), session_->GetEnvManager(), prompts_, true, &outcome));
  EXPECT_EQ(prompts_.Captions(), (QStringList{QStringLiteral("インポート準備に失敗"), QStringLiteral("エクスポート準備に失敗"),
                                              QStringLiteral("バックアップ準備に失敗"), QStringLiteral("復旧準備に失敗")}));
}

// One export mode, the customers expected after importing the file back with replace, and the
// output encoding.
struct ExportCase {
  const char* name;
  int mode;
  std::set<QString> customers;  // "address name prefecture" read back
  int encoding;
};

class CustomerExportRoundTrip : public CustomerDataTest, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(CustomerExportRoundTrip, ExportedFileImportsBackAsTheSameCustomers) {
  const std::string out = tmp_.Path("出力.csv");
  const int mode = GetParam().mode;
  const int encoding = GetParam().encoding;
  // WhenModal handles the export mode dialog when it opens, setting the encoding and clicking the
  // mode's button.
  WhenModal<CustomerExportModeDialog>([mode, encoding](CustomerExportModeDialog* d) {
    d->Encoding()->setCurrentIndex(d->Encoding()->findData(encoding));
    d->ModeButton(mode)->click();
  });
  // Yes answers the export confirmation, and the chosen file becomes the output path.
  prompts_.Answer({IDYES});
  prompts_.ChooseFiles({out});
  ASSERT_EQ(1, RunExportCommand(nullptr, db(), prompts_, false)) << Boxes();
  std::string bytes;
  ASSERT_EQ(0, ReadWholeFile(out.c_str(), &bytes));
  // Only the UTF-8 with byte-order mark encoding may start the file with the mark.
  EXPECT_EQ(encoding == EXPORT_ENCODING_UTF8_BOM, bytes.compare(0, 3, "\xEF\xBB\xBF") == 0);
  EXPECT_EQ(prompts_.Captions(), (QStringList{QStringLiteral("個人情報ｴｸｽﾎﾟｰﾄの確認"), QStringLiteral("ｴｸｽﾎﾟｰﾄ完了")}));
  EXPECT_EQ(prompts_.Asked()[0].type & MB_DEFMASK, unsigned(MB_DEFBUTTON2));

  CustomerImportRequest request;
  request.path = out;
  // Elements 1 to 21 read their own columns and 28 to 47 read columns 22 to 41; replace makes the
  // live set exactly what the file held, so deleted customers come back live.
  for (int e = 1; e <= 21; ++e) request.assignment[e] = e;
  for (int e = 28; e <= 47; ++e) request.assignment[e] = e - 6;
  request.replace = true;
  // Yes confirms the replace.
  prompts_.Answer({IDYES});
  CustomerImportOutcome outcome;
  ASSERT_EQ(IMPORT_DONE, ImportCustomers(db(), session_->GetEnvManager(), request, prompts_, &outcome)) << Boxes();
  EXPECT_TRUE(outcome.faulty_lines.empty());
  EXPECT_EQ(Live(), GetParam().customers);
}

const ExportCase kExports[] = {
    {"Live", EXPORT_LIVE,
     {QStringLiteral("hanako@example.jp 山田 東京都"), QStringLiteral("jiro@example.jp 髙橋 大阪府"),
      QStringLiteral("saburo@example.jp 阿部 北海道")},
     EXPORT_ENCODING_SJIS},
    {"Deleted", EXPORT_DELETED, {QStringLiteral("gone@example.jp 佐藤 東京都")}, EXPORT_ENCODING_SJIS},
    {"All", EXPORT_ALL,
     {QStringLiteral("hanako@example.jp 山田 東京都"), QStringLiteral("jiro@example.jp 髙橋 大阪府"),
      QStringLiteral("gone@example.jp 佐藤 東京都"), QStringLiteral("saburo@example.jp 阿部 北海道")},
     EXPORT_ENCODING_SJIS},
    // The import decides UTF-8 from the byte-order mark.
    {"AllInUtf8", EXPORT_ALL,
     {QStringLiteral("hanako@example.jp 山田 東京都"), QStringLiteral("jiro@example.jp 髙橋 大阪府"),
      QStringLiteral("gone@example.jp 佐藤 東京都"), QStringLiteral("saburo@example.jp 阿部 北海道")},
     EXPORT_ENCODING_UTF8_BOM},
};
INSTANTIATE_TEST_SUITE_P(Modes, CustomerExportRoundTrip, ::testing::ValuesIn(kExports),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CustomerDataTest, ExportModeWindowCancelWritesNothing) {
  // Cancel in the mode dialog makes the command return 0 with no message box.
  WhenModal<CustomerExportModeDialog>([](CustomerExportModeDialog* d) { ButtonNamed(d, QStringLiteral("キャンセル"))->click(); });
  EXPECT_EQ(0, RunExportCommand(nullptr, db(), prompts_, false));
  EXPECT_TRUE(prompts_.Asked().empty());
}

TEST_F(CustomerDataTest, BackupThenRestoreBringsLostCustomersBackWithAReport) {
  // The backup goes into a subdirectory so the test can check that the report is written beside
  // it.
  const std::string backup = tmp_.Path("backup/控え.dat");
  ASSERT_EQ(0, MakeDirectoryCompel(tmp_.Path("backup").c_str()));
  prompts_.ChooseFiles({backup});
  ASSERT_EQ(1, RunBackupCommand(nullptr, db(), prompts_, false)) << Boxes();

  // The customer file loses customers 2 and 4; 5 now uses 4's address.
  WriteCustomerFile(Db(), {JaCustomer(1, "hanako@example.jp", "山田"), JaCustomer(5, "saburo@example.jp", "別人")});
  ASSERT_EQ(2, db().SetDBFromFile());
  prompts_.Clear();
  prompts_.ChooseFiles({backup});
  RestoreOutcome outcome;
  ASSERT_EQ(1, RunRestoreCommand(nullptr, db(), session_->GetEnvManager(), prompts_, false, &outcome)) << Boxes();
  EXPECT_EQ(outcome.result, 3);
  const auto disk = OnDisk();
  // Customer 2 comes back with its name and element 54, and customer 3 with its "Y" in element 53;
  // customer 4 stays out because customer 5 holds its address.
  ASSERT_EQ(disk.count(2), 1u);
  EXPECT_EQ(FromSjis(disk.at(2)[2]), QStringLiteral("髙橋"));
  EXPECT_EQ(disk.at(2)[54], "2001/02/03 04:05:06");
  EXPECT_EQ(disk.at(3)[53], "Y");
  EXPECT_EQ(disk.count(4), 0u);
  ASSERT_FALSE(outcome.report_path.empty());
  // rfind(prefix, 0) == 0 holds only when the report path starts with the backup directory.
  EXPECT_EQ(outcome.report_path.rfind(tmp_.Path("backup/"), 0), 0u);
  RestoreReportWindow report(nullptr, outcome.report_path);
  // The report lists 2 and 3 as restored and ends with 4 as skipped for its duplicate address.
  EXPECT_TRUE(report.Text().contains(QStringLiteral("【復旧した個人情報ID】\n2,3")));
  EXPECT_TRUE(report.Text().endsWith(QStringLiteral("【同じメールアドレスが存在したため復旧しなかった個人情報ID】\n4")));
}

// Without a converter the dialog says so and refuses; with one it runs the command and imports the
// CSV it produces.
TEST_F(CustomerDataTest, AddressBookImportSaysWhenNoConverterIsSetAndRunsTheOneSet) {
  AddressBookImportDialog dialog(nullptr, *session_);
  // With no converter set, Run returns -1 and shows the state text as the only message box.
  EXPECT_TRUE(dialog.State()->text().startsWith(QStringLiteral("変換プログラムが設定されていません")));
  EXPECT_EQ(-1, dialog.Run(tmp_.Path("a.fwa")));
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].text, dialog.State()->text());

  // The "converter" copies its input: the address book is already the CSV
  // the converter would write. Its name holds a blank and a quote, which
  // must reach the command as one word.
  const std::string book = tmp_.Path("住所 録's.fwa");
  ASSERT_EQ(0, WriteFileAtomically(book.c_str(), Sjis("筆まめ住所録\r\n"
                                                      "No.,e-mail,氏名,ﾌﾘｶﾞﾅ,会社名,部署名１,誕生日,〒,住所１,TEL.,TEL.2:FAX.,TEL.3:携帯,性別\r\n"
                                                      "1,kenji@example.jp,山田健二,ヤマダケンジ,㈱山田商店,営業部,,100-0001,東京都千代田区1-1,03-1234-5678,,,男\r\n"
                                                      "2,,無名,,,,,,,,,,\r\n")));
  // The command stands for a converter that copies %IN% to %OUT%; the path with a blank and a
  // quote must reach it as one argument.
  dialog.SetConverterCommand(QStringLiteral("cp %IN% %OUT%"));
  EXPECT_EQ(dialog.ConverterCommand(), QStringLiteral("cp %IN% %OUT%"));
  EXPECT_TRUE(dialog.State()->text().contains(QStringLiteral("cp %IN% %OUT%")));
  prompts_.Clear();
  // One customer is imported and the line without an address counts as one data error, both told
  // in a single message.
  ASSERT_EQ(0, dialog.Run(book)) << Boxes();
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_TRUE(prompts_.Asked()[0].text.startsWith(QStringLiteral("インポートは1件(及びデータエラー1件)をインポートして、")))
      << Boxes();
  int id = db().SearchCustomerOneElement(1, "kenji@example.jp", -1, 0);
  ASSERT_GT(id, 4);
  // The company name's enclosed character is stored as "(株)", and the prefecture is taken from the
  // start of the address.
  EXPECT_EQ(Element(id, 6), QStringLiteral("(株)山田商店"));
  EXPECT_EQ(Element(id, 11), QStringLiteral("東京都"));
  // The new customer is already written to disk when Run returns.
  EXPECT_EQ(OnDisk().count(id), 1u);
}

}  // namespace
