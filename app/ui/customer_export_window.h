// The export command of the customer list: the window "エクスポート方法の選択"
// with its three modes, the file's encoding (Shift-JIS, or UTF-8 with a
// byte-order mark) and the "spreadsheet-safe" check box, then the shell's export command (the confirmation
// with "No" as default, the save dialog, the end messages) on a worker behind
// the progress window, which appears once the file is being written.
#pragma once

#include <QDialog>
#include <functional>

#include "shell/customer_export.h"

class CDatabaseEdit;
class Prompts;
class QCheckBox;
class QComboBox;
class QPushButton;

class CustomerExportModeDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CustomerExportModeDialog(QWidget* parent = nullptr);
  // The mode chosen (EXPORT_LIVE, EXPORT_DELETED, EXPORT_ALL), or -1 for
  // "キャンセル".
  int Mode() const { return mode_; }
  QPushButton* ModeButton(int mode) const;
  // The encoding chooser (item data: CustomerExportEncoding) and the check
  // box of the spreadsheet-safe prefix.
  QComboBox* Encoding() const { return encoding_; }
  QCheckBox* SpreadsheetSafe() const { return safe_; }
  CustomerExportOptions Options() const;

 private:
  int mode_ = -1;
  QPushButton* buttons_[3];
  QComboBox* encoding_;
  QCheckBox* safe_;
};

// The whole command. 1 exported, 0 refused or cancelled, -1 failed (the
// user has been told in every case).
int RunExportCommand(QWidget* parent, CDatabaseEdit& db, Prompts& prompts, bool cycle_running);
