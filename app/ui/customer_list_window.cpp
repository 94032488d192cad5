/*
 * Builds the customer list window: a QTableView over a CustomerListModel bound to the session's
 * customer table, with menus that pass each command to the table, the model or the shell's
 * services. Column choice and widths are read from the environment's ini settings in the
 * constructor, tracked per element as headers are resized, and written back only when they differ
 * from what was last read or saved. After each change to the table the window reloads the model
 * and rewrites the status line's count. Imports, and restores begun while no cycle runs, suspend
 * the model and hold the timer around the work, then release both before the reload.
 */
#include "customer_list_window.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QListWidget>
#include <QMenuBar>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include "customer_backup_restore.h"
#include "customer_export_window.h"
#include "customer_form.h"
#include "customer_import_wizard.h"
#include "customer_list_model.h"
#include "customer_search.h"
#include "customers/database_edit.h"
#include "shell/customer_backup_service.h"
#include "shell/environment_ini.h"
#include "shell/environment_session.h"
#include "shell/prompts.h"
#include "sjis.h"

namespace {

// Elements 23–27 and 48–52 are left out of the shown columns even when the ini marks them shown,
// and are not offered in the chooser.
bool Reserved(int element) {
  return (element >= 23 && element <= 27) || (element >= 48 && element <= 52);
}

// Makes the second button the default, so pressing Enter alone does not confirm. Both texts pass
// through ToSjis before reaching Prompts, and callers compare the answer with IDYES.
int Ask(Prompts& prompts, const QString& text, const QString& caption) {
  return prompts.MessageBox(ToSjis(text).c_str(), ToSjis(caption).c_str(),
                            MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
}

}  // namespace

// Dereferences the session's database edit without a check. ShowCustomerList refuses a session
// without one, so direct callers must do the same.
CustomerListWindow::CustomerListWindow(QWidget* parent, EnvironmentSession& session,
                                       CustomerWindowHooks hooks)
    : QMainWindow(parent, Qt::Window),
      session_(session),
      db_(*session.GetDatabaseEdit()),
      hooks_(std::move(hooks)) {
  setWindowTitle(QStringLiteral("個人情報一覧"));
  model_ = new CustomerListModel(this);
  model_->SetDatabase(&db_);
  view_ = new QTableView(this);
  view_->setModel(model_);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setSortingEnabled(true);
  // Shows no sort indicator, so the rows keep the order the model read them in until a header is
  // clicked.
  view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  // Every row gets the same height from the font, and the Fixed mode keeps any row from being
  // sized to its contents.
  view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->setWordWrap(false);
  setCentralWidget(view_);
  // Double-click edits only in the live view, so a deleted customer cannot be opened this way.
  connect(view_, &QTableView::doubleClicked, this, [this] {
    if (model_->GetView() == CustomerListModel::kLive) EditCustomer();
  });
  // Stores the new width under the column's element, not its position, so it survives a later
  // change of the shown columns. Sections past the model's columns are ignored.
  connect(view_->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int section, int, int size) {
            if (section < model_->Columns().size()) widths_[model_->Columns()[section]] = size;
          });
  BuildMenus();
  // Must run after the model exists and before UpdateStatus. It sets the columns that the status
  // count and ApplyWidths depend on.
  LoadColumns();
  UpdateStatus();
  resize(900, 560);
}

CustomerListWindow::~CustomerListWindow() = default;

void CustomerListWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("ﾌｧｲﾙ(&F)"));
  file->addAction(QStringLiteral("新規追加(&N)..."), QKeySequence::New, this, &CustomerListWindow::AddCustomer);
  file->addAction(QStringLiteral("編集(&E)..."), this, &CustomerListWindow::EditCustomer);
  file->addAction(QStringLiteral("削除(&D)"), QKeySequence::Delete, this, &CustomerListWindow::DeleteSelected);
  file->addAction(QStringLiteral("削除ﾃﾞｰﾀ復旧(&U)"), this, &CustomerListWindow::UndeleteSelected);
  file->addSeparator();
  file->addAction(QStringLiteral("インポート(&I)..."), this, &CustomerListWindow::ImportCsv);
  file->addAction(QStringLiteral("筆まめ住所録のインポート..."), this, &CustomerListWindow::ImportAddressBook);
  file->addAction(QStringLiteral("エクスポート(&X)..."), this, &CustomerListWindow::Export);
  file->addSeparator();
  file->addAction(QStringLiteral("バックアップ(&B)..."), this, &CustomerListWindow::Backup);
  file->addAction(QStringLiteral("バックアップから復旧(&R)..."), this, &CustomerListWindow::Restore);
  file->addSeparator();
  file->addAction(QStringLiteral("閉じる(&C)"), this, &QWidget::close);

  QMenu* view = menuBar()->addMenu(QStringLiteral("表示(&V)"));
  // The check state is the one switch between the live and deleted views. ShowCustomer and
  // UndeleteSelected change it with setChecked, and the resulting toggled signal reaches
  // SetDeletedView.
  deleted_view_ = view->addAction(QStringLiteral("削除済みの個人情報(&D)"));
  deleted_view_->setCheckable(true);
  connect(deleted_view_, &QAction::toggled, this, &CustomerListWindow::SetDeletedView);
  view->addAction(QStringLiteral("表示する項目(&C)..."), this, &CustomerListWindow::ChooseColumns);
  view->addAction(QStringLiteral("最新の情報に更新(&R)"), QKeySequence::Refresh, this, &CustomerListWindow::Refresh);

  QMenu* search = menuBar()->addMenu(QStringLiteral("検索(&S)"));
  search->addAction(QStringLiteral("検索(&F)..."), QKeySequence::Find, this, &CustomerListWindow::OpenSearch);
  search->addAction(QStringLiteral("次を検索(&N)"), QKeySequence::FindNext, this, &CustomerListWindow::FindNext);
}

// Reads the settings of every element, falling back to EnvironmentIni's defaults when there is no
// ini. It records what was read in saved_columns_ and saved_widths_, so an unchanged close writes
// nothing.
void CustomerListWindow::LoadColumns() {
  EnvironmentIni* ini = session_.GetEnvironmentIni();
  QVector<int> shown;
  // Sizes widths_ to one entry per element. Hidden elements keep their width for the day they are
  // shown again.
  widths_.assign(kCustomerElementNumber, 100);
  for (int e = 0; e < kCustomerElementNumber; ++e) {
    const bool on = ini != nullptr ? ini->LoadColumnShown(e) : EnvironmentIni::DefaultColumnShown(e);
    widths_[e] = ini != nullptr ? ini->LoadColumnWidth(e) : EnvironmentIni::DefaultColumnWidth(e);
    if (on && !Reserved(e)) shown << e;
  }
  model_->SetColumns(shown);
  ApplyWidths();
  saved_columns_ = shown;
  saved_widths_ = widths_;
}

// A width of zero or less is shown as 100 but is left unchanged in widths_, so it is saved back as
// it was read.
void CustomerListWindow::ApplyWidths() {
  const QVector<int>& columns = model_->Columns();
  for (int c = 0; c < columns.size(); ++c) {
    const int w = widths_[columns[c]];
    view_->setColumnWidth(c, w > 0 ? w : 100);
  }
}

void CustomerListWindow::SaveColumns() {
  EnvironmentIni* ini = session_.GetEnvironmentIni();
  if (ini == nullptr) return;
  // Every key is one durable write of the file: skip them when nothing
  // changed since the settings were read or last written.
  if (model_->Columns() == saved_columns_ && widths_ == saved_widths_) return;
  saved_columns_ = model_->Columns();
  saved_widths_ = widths_;
  // Rebuilds the per-element shown flags from the model's columns. Every other element is written
  // as hidden.
  std::vector<bool> shown(kCustomerElementNumber, false);
  for (int e : model_->Columns()) shown[e] = true;
  ini->SaveColumnSettings(shown, widths_);
}

// Saves the columns first and closes the search dialog, then always lets the window close.
void CustomerListWindow::closeEvent(QCloseEvent* event) {
  SaveColumns();
  if (search_ != nullptr) search_->close();
  event->accept();
}

void CustomerListWindow::UpdateStatus() {
  const QString what = model_->GetView() == CustomerListModel::kLive ? QStringLiteral("個人情報")
                                                                    : QStringLiteral("削除済みの個人情報");
  statusBar()->showMessage(QStringLiteral("%1 %2件").arg(what).arg(model_->rowCount()));
}

// With no current row the index row is -1, which CustomerIdAt turns into the -1 returned.
int CustomerListWindow::CurrentCustomer() const {
  return model_->CustomerIdAt(view_->currentIndex().row());
}

QList<int> CustomerListWindow::SelectedCustomers() const {
  QList<int> ids;
  for (const QModelIndex& i : view_->selectionModel()->selectedRows()) {
    const int id = model_->CustomerIdAt(i.row());
    if (id >= 0) ids << id;
  }
  // With no selected rows, the current row's customer stands in. An empty list means nothing is
  // current either.
  if (ids.isEmpty() && CurrentCustomer() >= 0) ids << CurrentCustomer();
  return ids;
}

void CustomerListWindow::ShowCustomer(int id) {
  int row = model_->RowOfCustomer(id);
  // When the customer is not in the current view, reads its delete flag from the table and checks
  // the menu to match. "Y" chooses the deleted view, anything else the live one, and the toggle
  // reloads the model before the second lookup.
  if (row < 0) {
    std::string flag;
    db_.GetOneCustomerDataPinPoint(flag, kElementDeleteFlag, id);
    deleted_view_->setChecked(flag == "Y");
    row = model_->RowOfCustomer(id);
  }
  // An ID in neither view leaves the selection untouched.
  if (row < 0) return;
  const QModelIndex index = model_->index(row, 0);
  view_->setCurrentIndex(index);
  view_->selectRow(row);
  view_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

// Reports no cycle when no hook was given, and HoldTimer does nothing without its hook.
bool CustomerListWindow::CycleRunning() const { return hooks_.cycle_running && hooks_.cycle_running(); }

void CustomerListWindow::HoldTimer(bool hold) {
  if (hooks_.hold_timer) hooks_.hold_timer(hold);
}

void CustomerListWindow::WriteDatabase() {
  // A negative result is shown as a warning with the table's last error message. The caller still
  // reloads the model afterwards.
  if (db_.WriteFromMemoryToFile() < 0) {
    session_.GetPrompts().MessageBox(db_.GetErrMsg().GetLastMsg(),
                                     ToSjis(QStringLiteral("個人情報の保存")).c_str(), MB_OK | MB_ICONWARNING);
  }
}

void CustomerListWindow::Refresh() {
  const int current = CurrentCustomer();
  model_->Reload();
  UpdateStatus();
  // Reselects only when the customer is still in this view. ShowCustomer would otherwise switch
  // views on its own.
  if (current >= 0 && model_->RowOfCustomer(current) >= 0) ShowCustomer(current);
}

void CustomerListWindow::AddCustomer() {
  // Passes -1 instead of a customer ID, and after acceptance selects the ID the form reports it
  // saved.
  CustomerForm form(this, db_, session_.GetEnvManager(), session_.GetPrompts(), -1);
  if (form.exec() != QDialog::Accepted) return;
  model_->Reload();
  UpdateStatus();
  ShowCustomer(form.Saved().id);
}

void CustomerListWindow::EditCustomer() {
  const int id = CurrentCustomer();
  if (id < 0) return;
  CustomerForm form(this, db_, session_.GetEnvManager(), session_.GetPrompts(), id);
  if (form.exec() != QDialog::Accepted) return;
  // The reload may move the row under the current sort, so the customer is found again by ID.
  model_->Reload();
  ShowCustomer(id);
}

void CustomerListWindow::DeleteSelected() {
  if (model_->GetView() != CustomerListModel::kLive) return;
  const QList<int> ids = SelectedCustomers();
  if (ids.isEmpty()) return;
  // One customer is named by ID in the question; several are counted.
  const QString text = ids.size() == 1
                           ? QStringLiteral("個人情報ID[%1]を削除します\r\nよろしいですか？").arg(ids.first())
                           : QStringLiteral("選択した%1件の個人情報を削除します\r\nよろしいですか？").arg(ids.size());
  if (Ask(session_.GetPrompts(), text, QStringLiteral("個人情報の削除")) != IDYES) return;
  // Deletes all confirmed customers first, then writes the file once and reloads once.
  for (int id : ids) db_.DeleteCustomer(id);
  WriteDatabase();
  model_->Reload();
  UpdateStatus();
}

void CustomerListWindow::UndeleteSelected() {
  if (model_->GetView() != CustomerListModel::kDeleted) {
    // Outside the deleted view this only switches to it, so the user picks the customers to
    // restore before being asked.
    deleted_view_->setChecked(true);  // choose from the deleted ones first
    return;
  }
  const QList<int> ids = SelectedCustomers();
  if (ids.isEmpty()) return;
  const QString text = ids.size() == 1
                           ? QStringLiteral("個人情報ID[%1]を復旧します\r\nよろしいですか？").arg(ids.first())
                           : QStringLiteral("選択した%1件の個人情報を復旧します\r\nよろしいですか？").arg(ids.size());
  if (Ask(session_.GetPrompts(), text, QStringLiteral("削除ﾃﾞｰﾀ復旧")) != IDYES) return;
  for (int id : ids) db_.UnDeleteCustomer(id);
  WriteDatabase();
  model_->Reload();
  UpdateStatus();
}

void CustomerListWindow::SetDeletedView(bool deleted) {
  // Keeps the menu's check in step when this is called directly rather than through the toggled
  // signal.
  if (deleted_view_->isChecked() != deleted) deleted_view_->setChecked(deleted);
  model_->SetView(deleted ? CustomerListModel::kDeleted : CustomerListModel::kLive);
  setWindowTitle(deleted ? QStringLiteral("個人情報一覧（削除済み）") : QStringLiteral("個人情報一覧"));
  UpdateStatus();
}

void CustomerListWindow::ChooseColumns() {
  QDialog chooser(this);
  chooser.setObjectName(QStringLiteral("columnChooser"));
  chooser.setWindowTitle(QStringLiteral("表示する項目の選択"));
  auto* layout = new QVBoxLayout(&chooser);
  auto* list = new QListWidget(&chooser);
  QVector<int> current = model_->Columns();
  // Lists every non-reserved element in element order, with the shown ones checked.
  for (int e = 0; e < kCustomerElementNumber; ++e) {
    if (Reserved(e)) continue;
    auto* item = new QListWidgetItem(model_->ElementName(e), list);
    item->setData(Qt::UserRole, e);
    item->setCheckState(current.contains(e) ? Qt::Checked : Qt::Unchecked);
  }
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &chooser);
  connect(buttons, &QDialogButtonBox::accepted, &chooser, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &chooser, &QDialog::reject);
  layout->addWidget(buttons);
  chooser.resize(320, 480);
  if (chooser.exec() != QDialog::Accepted) return;
  // The new columns follow element order, not the previous column order. For example, checking 11
  // and then 2 gives {2, 11}.
  QVector<int> shown;
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->checkState() == Qt::Checked) shown << list->item(i)->data(Qt::UserRole).toInt();
  }
  if (shown.isEmpty()) shown << kElementID;  // a list without columns cannot be used
  for (int e : shown) {
    if (widths_[e] <= 0) widths_[e] = 100;  // a hidden default width would show nothing
  }
  model_->SetColumns(shown);
  ApplyWidths();
  // Written at once rather than only on close, and skipped when nothing changed.
  SaveColumns();
}

void CustomerListWindow::OpenSearch() {
  // Creates the dialog only once, as a child of this window, with the names of all elements. Each
  // customer it finds is selected through ShowCustomer, which may switch views.
  if (search_ == nullptr) {
    QStringList names;
    for (int e = 0; e < kCustomerElementNumber; ++e) names << model_->ElementName(e);
    search_ = new CustomerSearchDialog(this, db_, session_.GetPrompts(), names);
    connect(search_, &CustomerSearchDialog::Found, this, &CustomerListWindow::ShowCustomer);
  }
  search_->show();
  search_->raise();
  search_->activateWindow();
}

void CustomerListWindow::FindNext() {
  // Before any search exists, this opens the dialog instead of searching.
  if (search_ == nullptr) {
    OpenSearch();
    return;
  }
  search_->Find(true);
}

void CustomerListWindow::ImportCsv() {
  // Allowed refuses, and tells the user, while a cycle runs. The wizard also gets a callback to
  // check again later.
  if (!CustomerImportWizard::Allowed(session_.GetPrompts(), CycleRunning())) return;
  CustomerImportWizard wizard(this, session_, [this] { return CycleRunning(); });
  connect(&wizard, &CustomerImportWizard::ImportStarting, this, [this] {
    // Suspends the model before holding the timer; ImportEnded releases them in the reverse order
    // and then reloads.
    model_->SetSuspended(true);
    HoldTimer(true);
  });
  connect(&wizard, &CustomerImportWizard::ImportEnded, this, [this] {
    HoldTimer(false);
    model_->SetSuspended(false);
    model_->Reload();
    UpdateStatus();
  });
  wizard.exec();
}

void CustomerListWindow::ImportAddressBook() {
  if (!CustomerImportWizard::Allowed(session_.GetPrompts(), CycleRunning())) return;
  AddressBookImportDialog dialog(this, session_);
  connect(&dialog, &AddressBookImportDialog::ImportStarting, this, [this] {
    model_->SetSuspended(true);
    HoldTimer(true);
  });
  connect(&dialog, &AddressBookImportDialog::ImportEnded, this, [this] {
    HoldTimer(false);
    model_->SetSuspended(false);
    model_->Reload();
    UpdateStatus();
  });
  dialog.exec();
}

void CustomerListWindow::Export() { RunExportCommand(this, db_, session_.GetPrompts(), CycleRunning()); }

void CustomerListWindow::Backup() { RunBackupCommand(this, db_, session_.GetPrompts(), CycleRunning()); }

void CustomerListWindow::Restore() {
  RestoreOutcome outcome;
  const bool cycle = CycleRunning();
  // During a cycle, neither the suspension nor the timer hold is taken. The restore command is
  // told about the cycle itself.
  if (!cycle) {
    model_->SetSuspended(true);
    HoldTimer(true);
  }
  const int result = RunRestoreCommand(this, db_, session_.GetEnvManager(), session_.GetPrompts(), cycle, &outcome);
  // Released whatever the result, including a cancelled file choice, so the timer is never left
  // held.
  if (!cycle) {
    HoldTimer(false);
    model_->SetSuspended(false);
  }
  model_->Reload();
  UpdateStatus();
  // A report window opens only for a result of 1 with a non-empty report path, and it deletes
  // itself when closed.
  if (result == 1 && !outcome.report_path.empty()) {
    auto* report = new RestoreReportWindow(this, outcome.report_path);
    report->setAttribute(Qt::WA_DeleteOnClose);
    report->show();
  }
}

CustomerListWindow* ShowCustomerList(QWidget* parent, EnvironmentSession& session, CustomerWindowHooks hooks) {
  // Returns nullptr for a closed session or one without a customer table. The window deletes
  // itself on close, so the returned pointer is not valid after that.
  if (!session.IsOpen() || session.GetDatabaseEdit() == nullptr) return nullptr;
  auto* window = new CustomerListWindow(parent, session, std::move(hooks));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  return window;
}
