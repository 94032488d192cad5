/*
 * Dialog showing the environment's extract lists in an upper table and the members of the selected
 * list in a lower one. Reload rebuilds the upper table from a freshly attached ExtractListViewer,
 * selects the previous ID again and calls ShowMembers. ShowMembers reads the stored extraction
 * result for that ID and fills the lower table with CustomerRow. Each command acts on the ID from
 * SelectedList, writes through a new viewer or a shell service, then calls Reload so both tables
 * match the store. When an ini object is given, widths of the first three list columns are loaded
 * here and saved in done.
 */
#include "address_book.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <thread>

#include "condition_editor.h"
#include "customers/database_edit.h"
#include "history_window.h"
#include "mail_editor.h"
#include "mailstore/extract_list_viewer.h"
#include "mailstore/extract_result_detail.h"
#include "progress_window.h"
#include "shell/address_list_service.h"
#include "shell/environment_ini.h"
#include "shell/prompts.h"
#include "sjis.h"

namespace {

// INI keys for the widths of list columns 0 to 2, in column order; the status column's width is
// not kept.
const char* const kListKeys[] = {"EXTRACTIDW", "EXTRACTNAMEW", "RENEWALDATEW"};
const QString kCaption = QStringLiteral("アドレス帳");

}  // namespace

// ini may be null: the three list columns then start at width 100 and done saves nothing.
// member_columns_ keeps the element order from ShownCustomerColumns so that ShowMembers builds
// rows matching these headers.
AddressBook::AddressBook(const MailContext& ctx, EnvironmentIni* ini, Prompts& prompts, QWidget* parent)
    : QDialog(parent),
      ctx_(ctx),
      ini_(ini),
      prompts_(prompts),
      lists_(new QTableWidget(this)),
      members_(new QTableWidget(this)),
      show_deleted_(new QCheckBox(QStringLiteral("削除したアドレス帳も表示する"), this)) {
  setObjectName(QStringLiteral("addressBook"));
  setWindowTitle(kCaption);
  lists_->setColumnCount(4);
  lists_->setHorizontalHeaderLabels(
      {QStringLiteral("ID"), QStringLiteral("名前"), QStringLiteral("更新日時"), QStringLiteral("状態")});
  for (int c = 0; c < 3; ++c) {
    lists_->setColumnWidth(c, ini_ != nullptr ? ini_->LoadAddressListColumn(kListKeys[c]) : 100);
  }
  const CustomerColumns columns = ShownCustomerColumns(ini_, ctx_.db);
  member_columns_ = columns.elements;
  members_->setColumnCount(columns.names.size());
  members_->setHorizontalHeaderLabels(columns.names);
  for (size_t c = 0; c < columns.widths.size(); ++c) members_->setColumnWidth(static_cast<int>(c), columns.widths[c]);
  for (QTableWidget* t : {lists_, members_}) {
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->hide();
  }
  connect(lists_, &QTableWidget::itemSelectionChanged, this, &AddressBook::ShowMembers);
  // Toggling the check box rebuilds the whole list, so deleted lists appear or disappear.
  connect(show_deleted_, &QCheckBox::toggled, this, &AddressBook::Reload);

  auto* buttons = new QHBoxLayout;
  // Lambdas let one DeleteList serve two buttons with different flags; this order is the button
  // order.
  const std::vector<std::pair<QString, std::function<void()>>> commands = {
      {QStringLiteral("新規作成(&N)..."), [this] { NewList(); }},
      {QStringLiteral("名前の変更(&M)..."), [this] { RenameList(); }},
      {QStringLiteral("抽出条件(&C)..."), [this] { EditConditions(); }},
      {QStringLiteral("抽出実行(&X)"), [this] { Extract(); }},
      {QStringLiteral("削除(&D)"), [this] { DeleteList(false); }},
      {QStringLiteral("削除の取り消し(&U)"), [this] { DeleteList(true); }},
  };
  for (const auto& command : commands) {
    auto* b = new QPushButton(command.first, this);
    connect(b, &QPushButton::clicked, this, command.second);
    buttons->addWidget(b);
  }
  buttons->addStretch();
  auto* close = new QPushButton(QStringLiteral("閉じる(&L)"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(close);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(lists_);
  split->addWidget(members_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(show_deleted_);
  layout->addWidget(split, 1);
  layout->addLayout(buttons);
  resize(700, 480);
  Reload();
}

void AddressBook::Reload() {
  // Read before clearing, because setRowCount(0) drops the selection; after the refill the same ID
  // is selected again if it is still listed.
  const int keep = SelectedList();
  ExtractListViewer catalogue;
  lists_->setRowCount(0);
  if (ctx_.env == nullptr || catalogue.SetEnvManager(ctx_.env) != 1) return;
  // ID, name, date text, deleted.
  struct Shown {
    int id;
    std::string name;
    QString date;
    bool deleted;
  };
  std::vector<Shown> rows;
  std::vector<ExtractViewData*> live;
  catalogue.GetExtractList(live);
  // Live lists come first, then deleted ones, whose name and date are looked up by ID; the deleted
  // flag fills column 3.
  for (const ExtractViewData* d : live) {
    rows.push_back({d->extractId, d->extractName, FromSjis(d->lastUpdate.ToString()), false});
  }
  if (show_deleted_->isChecked()) {
    std::vector<int> deleted;
    catalogue.GetDeleteExtractIDList(deleted);
    for (int id : deleted) {
      std::string name;
      std::string date;
      catalogue.GetExtractName(id, name);
      catalogue.GetExtractLaseUpdate(id, date);
      rows.push_back({id, name, FromSjis(date), true});
    }
  }
  lists_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const Shown& d = rows[static_cast<size_t>(r)];
    auto* id = new QTableWidgetItem(QString::number(d.id));
    // The ID is kept as Qt::UserRole data, which SelectList and SelectedList read back as an int.
    id->setData(Qt::UserRole, d.id);
    lists_->setItem(r, 0, id);
    lists_->setItem(r, 1, new QTableWidgetItem(FromSjis(d.name)));
    lists_->setItem(r, 2, new QTableWidgetItem(d.date));
    lists_->setItem(r, 3, new QTableWidgetItem(d.deleted ? QStringLiteral("削除済み") : QString()));
  }
  // selectRow already triggers ShowMembers through the selection signal; the direct call covers
  // the case where nothing ends up selected, clearing the members.
  if (keep >= 0) SelectList(keep);
  ShowMembers();
}

void AddressBook::SelectList(int list_id) {
  for (int r = 0; r < lists_->rowCount(); ++r) {
    if (lists_->item(r, 0)->data(Qt::UserRole).toInt() == list_id) {
      lists_->selectRow(r);
      return;
    }
  }
}

int AddressBook::SelectedList() const {
  const QList<QTableWidgetItem*> items = lists_->selectedItems();
  if (items.isEmpty()) return -1;
  // Selection is by whole single rows, so the row of any selected item identifies the list.
  return lists_->item(items.first()->row(), 0)->data(Qt::UserRole).toInt();
}

void AddressBook::ShowMembers() {
  members_->setRowCount(0);
  const int id = SelectedList();
  if (id < 0 || ctx_.db == nullptr) return;
  // The detail is wired to the environment, mail list, catalogue and database, then asked for the
  // customer IDs stored for extract ID id.
  ExtractListViewer catalogue;
  catalogue.SetEnvManager(ctx_.env);
  ExtractResultDetail members;
  members.SetEnvManager(ctx_.env);
  members.SetMailListViewer(ctx_.list);
  members.SetExtractListViewer(&catalogue);
  members.SetDatabaseEdit(ctx_.db);
  std::vector<int> ids;
  if (members.SetTypeAndID(ERTYPE_EXTRACT, id) != 0 || members.GetDBIDListFromFileToMemory() != 0 ||
      members.GetDBIDToCListInt(ids, 0) != 0) {
    return;  // not extracted yet: no members
  }
  members_->setRowCount(static_cast<int>(ids.size()));
  for (int r = 0; r < static_cast<int>(ids.size()); ++r) {
    // One row per member ID, with its texts in member_columns_ order.
    const QStringList row = CustomerRow(ctx_.db, member_columns_, ids[static_cast<size_t>(r)]);
    for (int c = 0; c < row.size(); ++c) members_->setItem(r, c, new QTableWidgetItem(row[c]));
  }
}

void AddressBook::NewList() {
  ConditionEditor editor(ctx_, prompts_, QString(), {}, this);
  // The editor reopens after each refusal: bad conditions (Conditions warns itself), a name not
  // encodable as Shift JIS, or an empty name. Cancel ends the loop; a failed create shows the
  // service's error and stops.
  while (editor.exec() == QDialog::Accepted) {
    std::vector<TabCondition> conditions;
    std::string name;
    QString bad;
    if (!editor.Conditions(&conditions)) continue;
    if (!ToSjisStrict(editor.NameEdit()->text().trimmed(), &name, &bad)) {
      TellUser(prompts_, NotSjisMessage(bad), kCaption, MB_OK | MB_ICONWARNING);
      continue;
    }
    if (name.empty()) {
      TellUser(prompts_, QStringLiteral("アドレス帳の名前を入力してください"), kCaption, MB_OK | MB_ICONWARNING);
      continue;
    }
    std::string error;
    const int id = CreateAddressList(ctx_, name, conditions, &error);
    if (id < 0) {
      prompts_.MessageBox(error.c_str(), ToSjis(kCaption).c_str(), MB_OK | MB_ICONWARNING);
      return;
    }
    Reload();
    SelectList(id);
    return;
  }
}

void AddressBook::RenameList() {
  const int id = SelectedList();
  if (id < 0) return;
  std::string name;
  // A cancelled prompt or an empty name does nothing; otherwise the name is changed in memory,
  // then the whole list is written to file.
  if (prompts_.PromptText(ToSjis(QStringLiteral("新しい名前を入力してください")).c_str(),
                          ToSjis(QStringLiteral("名前の変更")).c_str(), false, &name) != IDOK) {
    return;
  }
  if (name.empty()) return;
  ExtractListViewer catalogue;
  if (catalogue.SetEnvManager(ctx_.env) != 1 || catalogue.CorrectExtractListPinPoint(name.c_str(), id, 1) != 1 ||
      catalogue.WriteAllExtractListToFile() != 1) {
    prompts_.MessageBox(catalogue.GetErrMsg().GetLastMsg(), ToSjis(kCaption).c_str(), MB_OK | MB_ICONWARNING);
  }
  Reload();
}

void AddressBook::EditConditions() {
  const int id = SelectedList();
  if (id < 0) return;
  std::vector<TabCondition> current;
  std::string error;
  if (ReadConditions(ctx_, ECTYPE_EXTRACT, id, &current, &error) != 0) {
    prompts_.MessageBox(error.c_str(), ToSjis(kCaption).c_str(), MB_OK | MB_ICONWARNING);
    return;
  }
  ConditionEditor editor(ctx_, prompts_, lists_->item(lists_->currentRow(), 1)->text(), current, this);
  editor.NameEdit()->setReadOnly(true);
  // A refused set reopens the editor; a valid one is stored once, with any error shown, and the
  // loop ends. Reload runs even after Cancel.
  while (editor.exec() == QDialog::Accepted) {
    std::vector<TabCondition> conditions;
    if (!editor.Conditions(&conditions)) continue;
    if (ReplaceAddressListConditions(ctx_, id, conditions, &error) != 0) {
      prompts_.MessageBox(error.c_str(), ToSjis(kCaption).c_str(), MB_OK | MB_ICONWARNING);
    }
    break;
  }
  Reload();
}

void AddressBook::DeleteList(bool undelete) {
  const int id = SelectedList();
  if (id < 0) return;
  const QString question = undelete ? QStringLiteral("アドレス帳ID[%1] の削除を取り消しますか？")
                                    : QStringLiteral("アドレス帳ID[%1] を削除しますか？");
  // The question defaults to No. After Yes the change is made in memory and the whole list is
  // rewritten; a deleted list reappears only while show_deleted_ is checked.
  if (TellUser(prompts_, question.arg(id), kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
  ExtractListViewer catalogue;
  if (catalogue.SetEnvManager(ctx_.env) != 1 ||
      (undelete ? catalogue.UnDeleteExtractList(id) : catalogue.DeleteExtractList(id)) != 1 ||
      catalogue.WriteAllExtractListToFile() != 1) {
    prompts_.MessageBox(catalogue.GetErrMsg().GetLastMsg(), ToSjis(kCaption).c_str(), MB_OK | MB_ICONWARNING);
  }
  Reload();
}

int AddressBook::Extract() {
  const int id = SelectedList();
  // No selection counts as cancelled.
  if (id < 0) return 0;
  // The run reads every customer: it goes to a worker, whose questions the
  // prompts bring to this thread, while the progress window keeps the
  // desktop alive.
  ProgressWindow progress(this);
  progress.SetLine(0, ToSjis(QStringLiteral("しばらくお待ちください")));
  progress.SetLine(1, ToSjis(QStringLiteral("件数により時間がかかる場合があります")));
  progress.SetLine(2, ToSjis(QStringLiteral("宛先を抽出しています")));
  int result = 0;
  int count = 0;
  MailContext ctx = ctx_;
  // The worker gets its own copy of ctx_ and writes result and count by reference. It queues
  // accept on the progress dialog, so exec returns only after the run; join then waits for the
  // thread before those values are read.
  std::thread worker([&] {
    result = RunExtraction(ctx, ECTYPE_EXTRACT, id, prompts_, &count);
    QMetaObject::invokeMethod(&progress, &QDialog::accept, Qt::QueuedConnection);
  });
  progress.exec();
  worker.join();
  Reload();
  return result;
}

void AddressBook::done(int result) {
  if (ini_ != nullptr) {
    // Runs on every close path, accept or reject, so widths are saved whichever way the dialog
    // closes.
    for (int c = 0; c < 3; ++c) ini_->SaveAddressListColumn(kListKeys[c], lists_->columnWidth(c));
  }
  QDialog::done(result);
}
