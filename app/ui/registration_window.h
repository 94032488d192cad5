// The windows of queued registration and refusal mails.
//
// RegistrationWindow ("自動登録メール受信結果"): the queued registrations in
// a list with multiple selection; "個人情報に登録" and "登録せずに削除" hand
// the selected rows to AutoRegistration, which asks its questions through
// the prompts; a row whose address belongs to a customer opens the
// ConflictWindow. The window closes itself 30 seconds after it opened unless
// the user pressed "自動で閉じなくする" or started working with it.
//
// ConflictWindow ("同じメールアドレスが個人情報に存在します"): heading and
// explanation of one conflict; overwrite, show the existing customer, or
// close ("今は登録しません").
//
// RefusalWindow ("受信拒否メールの処理が完了しました"): the addresses that
// will no longer be mailed; closes itself after 20 seconds unless kept open.
#pragma once

#include <QDialog>
#include <QTimer>
#include <string>
#include <vector>

#include "engine/auto_registration.h"

class CDatabaseEdit;
class QLabel;
class QPushButton;
class QTableWidget;

// A window that closes itself after `ms` unless "自動で閉じなくする" is
// pressed (its caption then reads "自動で閉じません").
class AutoClosingDialog : public QDialog {
  Q_OBJECT

 public:
  AutoClosingDialog(int ms, QWidget* parent);
  QPushButton* KeepOpenButton() const { return keep_open_; }
  // Stops the countdown (the user is working with the window).
  void KeepOpen();
  bool AutoCloseActive() const { return timer_.isActive(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QTimer timer_;
  QPushButton* keep_open_;
};

class RegistrationWindow : public AutoClosingDialog {
  Q_OBJECT

 public:
  // `database` (may be null) shows the existing customer of a conflict.
  RegistrationWindow(AutoRegistration& queues, CDatabaseEdit* database, QWidget* parent,
                     int auto_close_ms = 30000);

  QTableWidget* List() const { return list_; }
  // Refills the list from the queue.
  void Reload();

 private:
  void RegisterSelected();
  void DiscardSelected();
  std::vector<int> SelectedRows() const;

  AutoRegistration& queues_;
  CDatabaseEdit* database_;
  QTableWidget* list_;
  std::vector<std::vector<std::string>> rows_;
};

class ConflictWindow : public QDialog {
  Q_OBJECT

 public:
  ConflictWindow(const RegistrationConflict& conflict, CDatabaseEdit* database, QWidget* parent);
  // True when the user chose "既存の個人情報に上書きする".
  bool Overwrite() const { return overwrite_; }

 private:
  void ShowExisting();

  RegistrationConflict conflict_;
  CDatabaseEdit* database_;
  bool overwrite_ = false;
};

class RefusalWindow : public AutoClosingDialog {
  Q_OBJECT

 public:
  RefusalWindow(const RefusalOutcome& outcome, QWidget* parent, int auto_close_ms = 20000);
  QString ResultText() const;

 private:
  QLabel* result_;
};

// The columns of the registration list: customer elements shown.
const std::vector<int>& RegistrationColumns();
