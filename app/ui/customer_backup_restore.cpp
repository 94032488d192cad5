/*
 * Runs the customer backup and restore commands and shows the report a restore writes. Each
 * command first refuses with a warning box while a send/receive cycle runs, then asks for a .dat
 * file through the prompts, and returns 0 on a refusal or when the file choice is cancelled.
 * Otherwise BackupCustomers or RestoreCustomers runs inside RunBehindProgress with two fixed
 * progress lines, and the command returns what RunBehindProgress returns. RestoreReportWindow
 * reads the report file once, when it is built, and shows it read-only.
 */
#include "customer_backup_restore.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "customer_progress.h"
#include "shell/progress_sink.h"
#include "platform/file_system.h"
#include "shell/customer_backup_service.h"
#include "shell/prompts.h"
#include "sjis.h"

namespace {

// Tells the user that the command waits for the running cycle. False when
// a cycle runs.
bool RefuseDuringCycle(Prompts& prompts, bool cycle_running, const QString& what) {
  // Returns true when no cycle runs; otherwise the box caption is the command's name followed by
  // "準備に失敗".
  if (!cycle_running) return true;
  const QString text = QStringLiteral("送受信中に%1を行なう事は出来ません。\r\n送受信の終了後に再度%1を実行してください。").arg(what);
  prompts.MessageBox(ToSjis(text).c_str(), ToSjis(what + QStringLiteral("準備に失敗")).c_str(),
                     MB_OK | MB_ICONWARNING);
  return false;
}

// The file of a backup, asked on the GUI thread; empty when cancelled.
std::string AskBackupFile(Prompts& prompts, bool save) {
  FileChoice choice;
  choice.save = save;
  choice.defaultExtension = "dat";
  // The filter is "|"-separated pairs ending in "||"; saving offers only .dat, while opening also
  // offers all files.
  choice.filter = ToSjis(save ? QStringLiteral("個人情報(*.dat)|*.dat||")
                              : QStringLiteral("個人情報(*.dat)|*.dat|全て(*.*)|*.*||"));
  // Any answer but IDOK gives an empty path, which both callers take as a cancel.
  if (prompts.ChooseFile(&choice) != IDOK) return std::string();
  return choice.path;
}

}  // namespace

int RunBackupCommand(QWidget* parent, CDatabaseEdit& db, Prompts& prompts, bool cycle_running) {
  if (!RefuseDuringCycle(prompts, cycle_running, QStringLiteral("バックアップ"))) return 0;
  const std::string path = AskBackupFile(prompts, true);
  if (path.empty()) return 0;
  // The progress window gets two fixed lines; the lambda returns BackupCustomers' result.
  return RunBehindProgress(parent, QStringLiteral("個人情報のバックアップ"), false,
                           [&](ProgressSink* progress) {
                             progress->SetLine(0, ToSjis(QStringLiteral("しばらくお待ちください")));
                             progress->SetLine(1, ToSjis(QStringLiteral("個人情報をバックアップしています")));
                             return BackupCustomers(db, path, prompts);
                           });
}

int RunRestoreCommand(QWidget* parent, CDatabaseEdit& db, EnvManager* env, Prompts& prompts,
                      bool cycle_running, RestoreOutcome* outcome) {
  if (!RefuseDuringCycle(prompts, cycle_running, QStringLiteral("復旧"))) return 0;
  const std::string path = AskBackupFile(prompts, false);
  if (path.empty()) return 0;
  return RunBehindProgress(parent, QStringLiteral("個人情報の復旧"), false,
                                       [&](ProgressSink* progress) {
                                         progress->SetLine(0, ToSjis(QStringLiteral("しばらくお待ちください")));
                                         progress->SetLine(1, ToSjis(QStringLiteral("個人情報を復旧しています")));
                                         // RestoreCustomers fills outcome, including report_path
                                         // when it writes a report.
                                         return RestoreCustomers(db, env, path, prompts, outcome);
                                       });
}

RestoreReportWindow::RestoreReportWindow(QWidget* parent, const std::string& report_path)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("復旧の状況"));
  std::string bytes;
  ReadWholeFile(report_path.c_str(), &bytes);
  // The report bytes are decoded from Shift-JIS, and CRLF line ends then become LF, so Text() and
  // the view hold single-newline lines.
  text_ = FromSjis(bytes);
  text_.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  auto* layout = new QVBoxLayout(this);
  auto* view = new QPlainTextEdit(text_, this);
  view->setReadOnly(true);
  view->setMinimumSize(480, 240);
  layout->addWidget(view);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

QString RestoreReportWindow::Text() const { return text_; }
