/*
 * Shows a mail's send history, one row per recipient, in a table. The first columns mirror the
 * customer list and the last four hold history fields. The constructor fills the title and the
 * report from the mail list and sets the headers and widths. It then starts a worker thread that
 * reads the history file and each recipient's customer values; the rows return to the GUI thread
 * through a queued call to ShowRows. The shared alive_ flag and the join in the destructor keep
 * the worker from outliving the window, and done saves the history column widths.
 */
#include "history_window.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTableWidget>
#include <QVBoxLayout>

#include "customers/customer_record.h"
#include "customers/database_edit.h"
#include "mailstore/history_list_viewer.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/mail_state.h"
#include "shell/environment_ini.h"
#include "sjis.h"

namespace {

// Ini keys of the four history columns, in column order; both the constructor and SaveWidths index
// this array by k from 0 to 3.
const char* const kHistoryKeys[] = {"STATEW", "RETRYNUM", "OPENFLAG", "LASTUPDATE"};

}  // namespace

CustomerColumns ShownCustomerColumns(EnvironmentIni* ini, CDatabaseEdit* db) {
  CustomerColumns out;
  std::vector<DB_Element_Info> info;
  // A string of '1's, one per element, asks for the info of every element. Without a db the vector
  // stays empty and built-in names are used.
  if (db != nullptr) db->Get_DBElementInfo(info, std::string(kCustomerElementNumber, '1'));
  for (int e = 0; e < kCustomerElementNumber; ++e) {
    // Without an ini, the built-in defaults decide which columns show and how wide they are.
    const bool shown = ini != nullptr ? ini->LoadColumnShown(e) : EnvironmentIni::DefaultColumnShown(e);
    if (!shown) continue;
    out.elements.push_back(e);
    // Falls back by index. For example, element 5 with only 3 info entries takes its name from
    // CustomerElementName(5).
    out.names << (static_cast<size_t>(e) < info.size() ? FromSjis(info[static_cast<size_t>(e)].name)
                                                       : FromSjis(CustomerElementName(e)));
    out.widths.push_back(ini != nullptr ? ini->LoadColumnWidth(e) : EnvironmentIni::DefaultColumnWidth(e));
  }
  return out;
}

QStringList CustomerRow(CDatabaseEdit* db, const std::vector<int>& elements, int customer_id) {
  QStringList row;
  for (int e : elements) {
    std::string value;
    if (db != nullptr) db->GetOneCustomerDataPinPoint(value, e, customer_id);
    // The ID column shows the number passed in, not a stored value.
    row << (e == kElementID ? QString::number(customer_id) : FromSjis(value));
  }
  return row;
}

HistoryWindow::HistoryWindow(const MailContext& ctx, EnvironmentIni* ini, int mail_id, QWidget* parent)
    : QDialog(parent),
      ctx_(ctx),
      ini_(ini),
      mail_id_(mail_id),
      table_(new QTableWidget(this)),
      report_(new QLabel(this)),
      status_(new QLabel(QStringLiteral("読み込み中です。しばらくお待ちください"), this)),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
  setObjectName(QStringLiteral("historyWindow"));
  MailViewData row;
  // The title and report need the mail's list row. When that row cannot be read, only the ID is
  // shown and the report stays empty.
  if (ctx_.list != nullptr && ctx_.list->GetOneMailViewData(mail_id, row) == 1) {
    setWindowTitle(QStringLiteral("送信履歴 [メールID:%1] %2").arg(mail_id).arg(FromSjis(row.title)));
    report_->setText(QStringLiteral("送信数：%1通　エラー数：%2通　開封数：%3通　開封率：%4")
                         .arg(row.sentAll)
                         .arg(row.sentError)
                         .arg(row.sentOpen)
                         .arg(FromSjis(FormatOpenRate(row.sentOpen, row.sentAll))));
  } else {
    setWindowTitle(QStringLiteral("送信履歴 [メールID:%1]").arg(mail_id));
  }
  // Columns: the customer elements the customer list shows, then the four
  // history fields.
  const CustomerColumns customer = ShownCustomerColumns(ini_, ctx_.db);
  customer_columns_ = customer.elements;
  QStringList headers = customer.names;
  headers << QStringLiteral("状態") << QStringLiteral("再送回数") << QStringLiteral("開封")
          << QStringLiteral("最終送信日時");
  table_->setColumnCount(headers.size());
  table_->setHorizontalHeaderLabels(headers);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  for (size_t c = 0; c < customer.widths.size(); ++c) table_->setColumnWidth(static_cast<int>(c), customer.widths[c]);
  // The history columns follow the customer columns. With 6 customer columns they are columns 6 to
  // 9, each 70 wide when there is no ini.
  for (int k = 0; k < 4; ++k) {
    table_->setColumnWidth(static_cast<int>(customer_columns_.size()) + k,
                           ini_ != nullptr ? ini_->LoadHistoryListColumn(kHistoryKeys[k]) : 70);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(report_);
  layout->addWidget(table_, 1);
  layout->addWidget(status_);
  resize(760, 420);

  // The history of a mail sent to many thousands is read off the GUI
  // thread; the rows come back queued, unless the window is gone by then.
  const MailContext ctx_copy = ctx_;
  const std::vector<int> columns = customer_columns_;
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  QPointer<HistoryWindow> self(this);
  worker_ = std::thread([ctx_copy, columns, alive, self, mail_id] {
    std::vector<QStringList> rows;
    QString error;
    HistoryListViewer history(ctx_copy.env, ctx_copy.options, ctx_copy.db, ctx_copy.list, mail_id);
    const int got = history.GetHDataFromFileToMemory();
    std::vector<HistorySet> sets;
    // A result of 0 means the data was read. Results -21 and -22 give an empty table with no error
    // text, and any other result puts the viewer's last message in the status line.
    if (got == 0) {
      history.GetHDataFromMemoryToStruct(sets, -1, -1);
    } else if (got != -21 && got != -22) {
      error = FromSjis(history.GetErrMsg().GetLastMsg());
    }
    for (const HistorySet& h : sets) {
      // Checked on every row, so closing the window stops a long read early.
      if (!alive->load()) return;
      QStringList row = CustomerRow(ctx_copy.db, columns, h.customerId);
      row << FromSjis(HistoryStateText(h.state)) << QString::number(h.retryNum)
          << FromSjis(HistoryOpenFlagText(h.openFlag))
          << (h.lastSendDate.IsValid() ? FromSjis(h.lastSendDate.ToString()) : QString());
      rows.push_back(row);
    }
    if (!alive->load()) return;
    // Posted to qApp rather than to this, and the QPointer is checked when the call runs, so a
    // window destroyed in the meantime receives nothing.
    QMetaObject::invokeMethod(
        qApp, [self, rows, error] {
          if (self) self->ShowRows(rows, error);
        },
        Qt::QueuedConnection);
  });
}

// The flag is cleared before the join, so the worker leaves its loop at the next row instead of
// reading the whole history.
HistoryWindow::~HistoryWindow() {
  alive_->store(false);
  if (worker_.joinable()) worker_.join();
}

void HistoryWindow::ShowRows(std::vector<QStringList> rows, QString error) {
  table_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    for (int c = 0; c < rows[static_cast<size_t>(r)].size(); ++c) {
      table_->setItem(r, c, new QTableWidgetItem(rows[static_cast<size_t>(r)][c]));
    }
  }
  // The status line shows the row count, such as "250件", or the error text when the read failed.
  status_->setText(error.isEmpty() ? QStringLiteral("%1件").arg(rows.size()) : error);
  loaded_ = true;
  Q_EMIT loaded();
}

// Only the four history widths are saved here; the customer columns' widths are not written back.
void HistoryWindow::SaveWidths() {
  if (ini_ == nullptr) return;
  const int base = static_cast<int>(customer_columns_.size());
  for (int k = 0; k < 4; ++k) ini_->SaveHistoryListColumn(kHistoryKeys[k], table_->columnWidth(base + k));
}

// Accepting and rejecting both end in done, so the widths are saved either way.
void HistoryWindow::done(int result) {
  SaveWidths();
  QDialog::done(result);
}
