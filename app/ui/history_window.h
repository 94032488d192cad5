// HistoryWindow: the send history of one mail ("送信履歴").
//
// One row per recipient: the customer columns the customer list shows
// (COLUMNVIEW / COLUMNWIDTH of KestrelT.ini), then state, retries, open flag
// and last send date (HISTORYLISTINFO widths). The history and the customers
// are read on a worker; the window shows "読み込み中" until they arrive. The
// report line above gives sent, errors, opens and the open rate of the mail.
#pragma once

#include <QDialog>
#include <QStringList>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "shell/mail_recipients.h"

class CDatabaseEdit;
class EnvironmentIni;
class QLabel;
class QTableWidget;

// The customer elements the customer list shows (COLUMNVIEW), their
// display names (extra attributes by their defined names) and widths
// (COLUMNWIDTH), as the history and the address book show members.
struct CustomerColumns {
  std::vector<int> elements;
  QStringList names;
  std::vector<int> widths;
};
CustomerColumns ShownCustomerColumns(EnvironmentIni* ini, CDatabaseEdit* db);
// One customer's texts for those columns.
QStringList CustomerRow(CDatabaseEdit* db, const std::vector<int>& elements, int customer_id);

class HistoryWindow : public QDialog {
  Q_OBJECT

 public:
  HistoryWindow(const MailContext& ctx, EnvironmentIni* ini, int mail_id, QWidget* parent = nullptr);
  ~HistoryWindow() override;

  QTableWidget* Table() const { return table_; }
  QLabel* Report() const { return report_; }
  // True once the worker's rows are in the table.
  bool Loaded() const { return loaded_; }

 Q_SIGNALS:
  void loaded();

 protected:
  void done(int result) override;

 private:
  void ShowRows(std::vector<QStringList> rows, QString error);
  void SaveWidths();

  MailContext ctx_;
  EnvironmentIni* ini_;
  int mail_id_;
  std::vector<int> customer_columns_;
  QTableWidget* table_;
  QLabel* report_;
  QLabel* status_;
  bool loaded_ = false;
  std::shared_ptr<std::atomic<bool>> alive_;
  std::thread worker_;
};
