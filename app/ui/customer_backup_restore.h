// The backup and restore commands of the customer list: the file is chosen
// on the GUI thread, the shell's backup or restore runs on a worker behind
// the progress window, and its outcome (for a restore, the report written
// beside the backup) is told through the prompts. Both are refused while a
// send/receive cycle runs.
#pragma once

#include <QDialog>
#include <string>

class CDatabaseEdit;
class EnvManager;
class Prompts;
struct RestoreOutcome;

// 1 written, 0 refused or cancelled, -1 failed.
int RunBackupCommand(QWidget* parent, CDatabaseEdit& db, Prompts& prompts, bool cycle_running);
// 1 done (also when nothing was to restore), 0 refused or cancelled, -1
// failed; outcome->report_path names the report when one was written.
int RunRestoreCommand(QWidget* parent, CDatabaseEdit& db, EnvManager* env, Prompts& prompts,
                      bool cycle_running, RestoreOutcome* outcome);

// The report of a restore, shown read-only ("復旧の状況").
class RestoreReportWindow : public QDialog {
  Q_OBJECT

 public:
  RestoreReportWindow(QWidget* parent, const std::string& report_path);
  QString Text() const;

 private:
  QString text_;
};
