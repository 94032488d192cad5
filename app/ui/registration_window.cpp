/*
 * Builds the dialogs for queued registration mails, their address conflicts and refusal results.
 * AutoClosingDialog owns a single-shot timer that rejects the dialog, plus the keep-open button
 * that stops it; RegistrationWindow and RefusalWindow put that button in their bottom row.
 * RegistrationWindow fills its table from AutoRegistration::LoadRegistrations, passes the sorted
 * selected row indexes to Register or Discard, and reloads afterwards. During Register each
 * conflict is answered by a modal ConflictWindow, whose Overwrite result goes back to the queue.
 */
#include "registration_window.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "customers/customer_record.h"
#include "customers/database_edit.h"
#include "qt_prompts.h"
#include "sjis.h"

namespace {

// Turns each CRLF pair into LF; a lone CR is left as it is.
QString Lines(const QString& text) {
  QString s = text;
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return s;
}

// The label is owned by parent; mouse selection lets the user copy the text.
QLabel* WrappedLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(Lines(text), parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

// Built once on the first call. Column c of the list shows element columns[c] of a queued row, so
// this order is the table's column order; the first entry is the column widened to 200 pixels.
const std::vector<int>& RegistrationColumns() {
  static const std::vector<int> columns = {kElementEMail,    kElementNameSei, kElementNameMei,
                                           kElementKanaSei,  kElementKanaMei, kElementCompany,
                                           kElementPrefecture, kElementAddress1, kElementPhone1};
  return columns;
}

AutoClosingDialog::AutoClosingDialog(int ms, QWidget* parent) : QDialog(parent) {
  timer_.setSingleShot(true);
  timer_.setInterval(ms);
  // When the interval runs out the dialog is rejected, so exec() returns QDialog::Rejected without
  // any user action.
  connect(&timer_, &QTimer::timeout, this, &QDialog::reject);
  keep_open_ = new QPushButton(QStringLiteral("自動で閉じなくする"), this);
  keep_open_->setObjectName(QStringLiteral("keepOpen"));
  connect(keep_open_, &QPushButton::clicked, this, &AutoClosingDialog::KeepOpen);
}

void AutoClosingDialog::KeepOpen() {
  // The button is disabled below, and showEvent checks that, so the countdown is not restarted
  // when the dialog is shown again.
  timer_.stop();
  keep_open_->setText(QStringLiteral("自動で閉じません"));
  keep_open_->setEnabled(false);
}

void AutoClosingDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The countdown starts from showing, not from construction, and only when KeepOpen has not been
  // called and the timer is not already running.
  if (keep_open_->isEnabled() && !timer_.isActive()) timer_.start();
}

RegistrationWindow::RegistrationWindow(AutoRegistration& queues, CDatabaseEdit* database,
                                       QWidget* parent, int auto_close_ms)
    : AutoClosingDialog(auto_close_ms, parent), queues_(queues), database_(database) {
  setObjectName(QStringLiteral("registrationWindow"));
  setWindowTitle(QStringLiteral("自動登録メール受信結果"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(WrappedLabel(
      QStringLiteral("下記の自動登録メールが到着しています (以前の未処理分も含みます)\r\n"
                     "希望の行を選んで下記のボタンを押してください（CtrlｷｰやShiftｷｰを用いて複数行選択ができます）"),
      this));
  list_ = new QTableWidget(this);
  // Whole rows, several at a time, no editing; table row r is queue row r in the order
  // LoadRegistrations returned.
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  QStringList headers;
  for (int element : RegistrationColumns()) headers << FromSjis(CustomerElementName(element));
  list_->setColumnCount(static_cast<int>(headers.size()));
  list_->setHorizontalHeaderLabels(headers);
  list_->horizontalHeader()->setDefaultSectionSize(110);
  list_->setColumnWidth(0, 200);
  layout->addWidget(list_, 1);

  auto* grid = new QGridLayout;
  auto* reg = new QPushButton(QStringLiteral("個人情報に登録"), this);
  auto* discard = new QPushButton(QStringLiteral("登録せずに削除"), this);
  auto* close = new QPushButton(QStringLiteral("閉じる"), this);
  grid->addWidget(reg, 0, 0);
  grid->addWidget(new QLabel(QStringLiteral("：選択した情報を個人情報に追加登録します (メールアドレスの重複は不可)"), this), 0, 1);
  grid->addWidget(discard, 1, 0);
  grid->addWidget(new QLabel(QStringLiteral("：一度削除したデータは復旧できません"), this), 1, 1);
  layout->addLayout(grid);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(KeepOpenButton());
  bottom->addStretch(1);
  bottom->addWidget(close);
  layout->addLayout(bottom);
  connect(reg, &QPushButton::clicked, this, &RegistrationWindow::RegisterSelected);
  connect(discard, &QPushButton::clicked, this, &RegistrationWindow::DiscardSelected);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  resize(760, 420);
  // Needs list_ and its columns in place, so it comes last; the list is filled before the dialog
  // is shown.
  Reload();
}

void RegistrationWindow::Reload() {
  // Cleared first, so the table shows only what this load puts into rows_.
  rows_.clear();
  queues_.LoadRegistrations(&rows_);
  list_->clearContents();
  list_->setRowCount(static_cast<int>(rows_.size()));
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    for (int c = 0; c < static_cast<int>(RegistrationColumns().size()); ++c) {
      const size_t element = static_cast<size_t>(RegistrationColumns()[c]);
      // A row shorter than the element index gives an empty cell; for example, with a row of 3
      // fields every column whose element is 3 or more shows blank.
      const std::string value = element < rows_[r].size() ? rows_[r][element] : std::string();
      list_->setItem(r, c, new QTableWidgetItem(FromSjis(value)));
    }
  }
}

std::vector<int> RegistrationWindow::SelectedRows() const {
  std::vector<int> rows;
  // selectedRows() gives rows in selection order; the sort hands the queue ascending indexes, e.g.
  // picking row 4 then row 1 gives {1, 4}.
  for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void RegistrationWindow::RegisterSelected() {
  const std::vector<int> rows = SelectedRows();
  // Nothing selected does nothing, and the countdown keeps running.
  if (rows.empty()) return;
  KeepOpen();  // the user is here; no countdown under a question
  // Register calls the lambda once per conflict; the ConflictWindow runs modally over this window,
  // and its Overwrite() answer is false unless the overwrite button was pressed.
  queues_.Register(rows, [this](const RegistrationConflict& conflict) {
    ConflictWindow window(conflict, database_, this);
    window.exec();
    return window.Overwrite();
  });
  // The queue has changed, so old row indexes are stale; reloading renumbers the table to match
  // the queue.
  Reload();
}

void RegistrationWindow::DiscardSelected() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  KeepOpen();
  queues_.Discard(rows);
  // Reloaded for the same reason as after Register: the remaining rows now have new indexes.
  Reload();
}

ConflictWindow::ConflictWindow(const RegistrationConflict& conflict, CDatabaseEdit* database,
                               QWidget* parent)
    : QDialog(parent), conflict_(conflict), database_(database) {
  setObjectName(QStringLiteral("conflictWindow"));
  setWindowTitle(QStringLiteral("同じメールアドレスが個人情報に存在します"));
  auto* layout = new QVBoxLayout(this);
  auto* heading = WrappedLabel(FromSjis(conflict.heading), this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  layout->addWidget(heading);
  layout->addWidget(WrappedLabel(FromSjis(conflict.explanation), this));
  auto* overwrite = new QPushButton(QStringLiteral("既存の個人情報に上書きする"), this);
  auto* detail = new QPushButton(QStringLiteral("上書き対象の詳細表示（確認）"), this);
  auto* close = new QPushButton(QStringLiteral("閉じる"), this);
  layout->addWidget(overwrite);
  layout->addWidget(detail);
  auto* row = new QHBoxLayout;
  row->addWidget(close);
  row->addWidget(new QLabel(QStringLiteral("今は登録しません"), this));
  row->addStretch(1);
  layout->addLayout(row);
  // Without a database there is nothing to look up; ShowExisting dereferences database_ and
  // depends on this button staying disabled.
  detail->setEnabled(database_ != nullptr);
  // The flag is set before accept; the close button and closing the window reject and leave
  // overwrite_ false.
  connect(overwrite, &QPushButton::clicked, this, [this] {
    overwrite_ = true;
    accept();
  });
  connect(detail, &QPushButton::clicked, this, &ConflictWindow::ShowExisting);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void ConflictWindow::ShowExisting() {
  QDialog view(this);
  view.setObjectName(QStringLiteral("existingCustomer"));
  view.setWindowTitle(QStringLiteral("上書き対象個人情報の確認"));
  auto* layout = new QVBoxLayout(&view);
  auto* form = new QFormLayout;
  // Walks every customer element and skips those with no name, a negative lookup result or an
  // empty value, so the form lists only the conflicting customer's filled fields.
  for (int element = 0; element < kCustomerElementNumber; ++element) {
    const char* name = CustomerElementName(element);
    if (name == nullptr || *name == '\0') continue;
    std::string value;
    if (database_->GetOneCustomerDataPinPoint(value, element, conflict_.customer_id) < 0) continue;
    if (value.empty()) continue;
    auto* label = new QLabel(FromSjis(value), &view);
    // Names like "element3" let a test find a shown value by its element number.
    label->setObjectName(QStringLiteral("element%1").arg(element));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(FromSjis(name), label);
  }
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &view);
  connect(buttons, &QDialogButtonBox::rejected, &view, &QDialog::reject);
  layout->addWidget(buttons);
  // Modal over the conflict window; closing it returns to the conflict question unchanged.
  view.exec();
}

RefusalWindow::RefusalWindow(const RefusalOutcome& outcome, QWidget* parent, int auto_close_ms)
    : AutoClosingDialog(auto_close_ms, parent) {
  setObjectName(QStringLiteral("refusalWindow"));
  setWindowTitle(QStringLiteral("受信拒否メールの処理が完了しました"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(WrappedLabel(
      QStringLiteral("下記のメールアドレスは、受信拒否メールを受信した為、以後、DMを送ることはできません"), this));
  // ResultText returns this label's text, which has gone through the CRLF conversion of
  // WrappedLabel.
  result_ = WrappedLabel(FromSjis(outcome.text), this);
  result_->setObjectName(QStringLiteral("result"));
  result_->setFrameShape(QFrame::StyledPanel);
  result_->setMinimumHeight(80);
  result_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Stretch factor 1 gives the result label the height gained when the window is resized.
  layout->addWidget(result_, 1);
  auto* close = new QPushButton(QStringLiteral("閉じる"), this);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(KeepOpenButton());
  bottom->addStretch(1);
  bottom->addWidget(close);
  layout->addLayout(bottom);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  resize(480, 240);
}

QString RefusalWindow::ResultText() const { return result_->text(); }
