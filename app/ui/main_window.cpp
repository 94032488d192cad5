/*
 * Holds the mail table, the menus and the per-environment machinery of the main window.
 * AttachEnvironment points the model at the session's mail list, then builds the cycle settings,
 * the queue windows, the CommCycle and finally the NetworkTimer, whose hooks call back into the
 * cycle. DetachEnvironment undoes this after stopping both QTimers and cancelling and joining any
 * cycle. An environment switch closes the mail windows, saves the layout, detaches, asks the
 * session to switch and attaches again. The end of a cycle arrives as a queued call, so
 * OnCycleEnded runs on the window's event loop, where it refreshes the list, writes changed
 * customer data and emits cycleFinished.
 */
#include "main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QUrl>
#include <thread>

#include "app_setup.h"
#include "comm_net_window.h"
#include "customer_list_window.h"
#include "customers/database_edit.h"
#include "engine/cycle_receiver.h"
#include "engine/network_timer.h"
#include "engine/remote_access.h"
#include "environment_dialogs.h"
#include "lorwen_version.h"
#include "mail_editor.h"
#include "mail_list_model.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/one_mail_maker.h"
#include "progress_window.h"
#include "qt_queue_windows.h"
#include "shell/clock.h"
#include "shell/environment_ini.h"
#include "shell/environment_session.h"
#include "shell/program_ini.h"
#include "shell/prompts.h"
#include "sjis.h"
#include "storage/env_manager.h"

namespace {

// Shows a message of the program's own (UTF-8 literals) through the prompts.
int Tell(Prompts& prompts, const QString& text, const QString& caption, unsigned type) {
  // The return value is the button the user pressed, for example IDYES, which DeleteSelected
  // checks.
  return prompts.MessageBox(ToSjis(text).c_str(), ToSjis(caption).c_str(), type);
}

// Layout numbers of MAINWINDOWINFO: 1 normal, 2 report.
int LayoutOf(const MailListModel* model) { return model->IsReport() ? 2 : 1; }

}  // namespace

MainWindow::MainWindow(EnvironmentSession& session, Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), session_(session), prompts_(prompts) {
  setObjectName(QStringLiteral("mainWindow"));
  // Made before any cycle exists; SetRemoteAccess can replace it only while cycle_ is null.
  remote_ = std::make_unique<NmcliRemoteAccess>();
  model_ = new MailListModel(this);
  table_ = new QTableView(this);
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Sorting stays off because MailIdAt and MailAt map a view row straight to the same index in the
  // model's rows.
  table_->setSortingEnabled(false);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(false);
  table_->setAlternatingRowColors(true);
  setCentralWidget(table_);
  comm_window_ = new CommNetWindow(this);
  sink_ = new QtCommStatusSink(this);
  comm_window_->Attach(sink_);
  // Cancel reaches the running cycle if there is one; after DetachEnvironment cycle_ is null and
  // the request is dropped.
  connect(comm_window_, &CommNetWindow::cancelRequested, this, [this] {
    if (cycle_) cycle_->Cancel();
  });
  connect(&minute_, &QTimer::timeout, this, &MainWindow::TimerTick);
  connect(&watch_, &QTimer::timeout, this, &MainWindow::WatchTick);
  // The minute tick drives the NetworkTimer's Tick and the one-second tick its WatchTick; both are
  // started only in AttachEnvironment.
  minute_.setInterval(60000);
  watch_.setInterval(1000);
  BuildMenus();
  // statusBar() creates the status bar on its first call.
  statusBar();
  resize(770, 480);
}

MainWindow::~MainWindow() { DetachEnvironment(); }

void MainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
  file->addAction(QStringLiteral("新しい環境の作成(&N)..."), this, &MainWindow::NewEnvironment);
  file->addAction(QStringLiteral("環境の切り替え(&O)..."), this, &MainWindow::SwitchEnvironment);
  file->addSeparator();
  // A fixed number of hidden slots for recent environments; RefreshMenus sets their text and
  // visibility, and each slot keeps its index k for OpenRecent.
  for (int k = 0; k < ProgramIni::kRecentMax; ++k) {
    QAction* a = file->addAction(QString());
    a->setVisible(false);
    connect(a, &QAction::triggered, this, [this, k] { OpenRecent(k); });
    recent_actions_ << a;
  }
  file->addSeparator();
  file->addAction(QStringLiteral("終了(&X)"), this, &QWidget::close);

  QMenu* mail = menuBar()->addMenu(QStringLiteral("メール(&M)"));
  // The editors, the reservation chooser and the history come with their own
  // windows; until then their commands are shown but not available.
  for (const char* later : {"新規テキストメール(&T)", "新規HTMLメール(&H)", "編集(&E)"}) {
    mail->addAction(QString::fromUtf8(later))->setEnabled(false);
  }
  mail->addAction(QStringLiteral("複写(&C)"), this, &MainWindow::CopySelected);
  mail->addAction(QStringLiteral("削除(&D)"), this, [this] { DeleteSelected(false); });
  mail->addAction(QStringLiteral("削除の取り消し(&U)"), this, [this] { DeleteSelected(true); });
  mail->addSeparator();
  for (const char* later : {"送信予約(&R)...", "送信予約の解除(&Z)", "送信履歴(&I)..."}) {
    mail->addAction(QString::fromUtf8(later))->setEnabled(false);
  }

  QMenu* view = menuBar()->addMenu(QStringLiteral("表示(&V)"));
  auto* group = new QActionGroup(this);
  for (int v = 0; v < static_cast<int>(MailViews().size()); ++v) {
    QAction* a = view->addAction(QString::fromUtf8(MailViews()[v].name));
    a->setCheckable(true);
    a->setChecked(v == 0);
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, v] { SetView(v); });
    view_actions_ << a;
  }
  view->addSeparator();
  // Bound straight to the model, so this only rereads the current view and leaves column widths
  // alone.
  QAction* refresh = view->addAction(QStringLiteral("最新の情報に更新(&R)"), model_, &MailListModel::Refresh);
  refresh->setShortcut(QKeySequence::Refresh);

  comm_menu_ = menuBar()->addMenu(QStringLiteral("送受信(&S)"));
  comm_menu_->addAction(QStringLiteral("手動送受信(&A)"), this, [this] { ManualCycle(COMM_SEND_RECEIVE); });
  comm_menu_->addAction(QStringLiteral("手動受信(&R)"), this, [this] { ManualCycle(COMM_RECEIVE); });
  comm_menu_->addAction(QStringLiteral("手動送信(&S)"), this, [this] { ManualCycle(COMM_SEND); });
  comm_menu_->addSeparator();
  comm_menu_->addAction(QStringLiteral("未処理である受信済みの自動登録ﾒｰﾙを表示します"), this,
                        &MainWindow::ShowRegistrationQueue);
  // Refreshes the timer toggle's text and the recent list every time the menu opens.
  connect(comm_menu_, &QMenu::aboutToShow, this, &MainWindow::RefreshMenus);

  QMenu* customers = menuBar()->addMenu(QStringLiteral("個人情報(&C)"));
  // --- Customer windows: each command opens the customer list (and runs
  // the command from there); imports and restores hold the timer. ---
  auto open_customers = [this]() -> CustomerListWindow* {
    CustomerWindowHooks hooks;
    hooks.cycle_running = [this] { return CommStateNow() != 0; };
    // Shared so the value survives between the hold and the release calls. It remembers whether
    // the timer was on at the hold, so the release turns it back on only in that case; a timer
    // that was off before an import stays off after it.
    auto was_enabled = std::make_shared<bool>(true);
    hooks.hold_timer = [this, was_enabled](bool hold) {
      if (!timer_) return;
      if (hold) *was_enabled = timer_->Enabled();
      timer_->SetEnabled(hold ? 0 : (*was_enabled ? 1 : 0));
    };
    CustomerListWindow* list = ShowCustomerList(this, session_, hooks);
    // A cycle may have changed customers (a bounce stops their mail).
    if (list != nullptr) connect(this, &MainWindow::cycleFinished, list, &CustomerListWindow::Refresh);
    return list;
  };
  customers->addAction(QStringLiteral("個人情報一覧(&L)..."), this, [open_customers] { open_customers(); });
  customers->addAction(QStringLiteral("アドレス帳(&A)..."))->setEnabled(false);
  const std::pair<const char*, void (CustomerListWindow::*)()> kCustomerCommands[] = {
      {"インポート(&I)...", &CustomerListWindow::ImportCsv},
      {"エクスポート(&E)...", &CustomerListWindow::Export},
      {"バックアップ(&B)...", &CustomerListWindow::Backup},
      {"リストア(&R)...", &CustomerListWindow::Restore},
  };
  for (const auto& [text, command] : kCustomerCommands) {
    // The member pointer is copied into the lambda because kCustomerCommands is local to
    // BuildMenus.
    customers->addAction(QString::fromUtf8(text), this, [open_customers, command = command] {
      // The command runs only when the list window actually opened.
      if (CustomerListWindow* list = open_customers()) (list->*command)();
    });
  }
  // --- end of the customer windows ---
  QMenu* tools = menuBar()->addMenu(QStringLiteral("ツール(&T)"));
  tools->addAction(QStringLiteral("システム設定(&O)..."))->setEnabled(false);

  QMenu* help = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
  help->addAction(QStringLiteral("ヘルプ（HTML版）(&H)"), this, [this] { OpenHelp(true); });
  help->addAction(QStringLiteral("ヘルプ（テキスト版）(&T)"), this, [this] { OpenHelp(false); });
  help->addSeparator();
  help->addAction(QStringLiteral("バージョン情報(&A)..."), this, [this] {
    QMessageBox::about(this, QStringLiteral("バージョン情報"),
                       QStringLiteral("Lorwen（Kestrel）バージョン %1\n顧客へのメール一斉配信システム")
                           .arg(QStringLiteral(LORWEN_VERSION_STRING)));
  });

  // The first top-level menu whose text holds "受信" gets the timer toggle
  // as its last item.
  for (QAction* top : menuBar()->actions()) {
    // Among the menus built above, the send/receive menu is the first whose title matches, so the
    // toggle lands there; RefreshMenus later replaces its text with the timer's own.
    if (top->menu() != nullptr && top->text().contains(QStringLiteral("受信"))) {
      timer_action_ = top->menu()->addAction(QStringLiteral("タイマー停止(&T)"), this, &MainWindow::ToggleTimer);
      break;
    }
  }
  WireMailWindows();
}

void MainWindow::RefreshMenus() {
  // The text comes from the timer, so it follows the current enabled state; the item is left
  // untouched while no timer exists.
  if (timer_action_ != nullptr && timer_) timer_action_->setText(FromSjis(timer_->ToggleText()));
  const auto& recent = session_.GetProgramIni().RecentList();
  for (int k = 0; k < recent_actions_.size(); ++k) {
    // Slots past the list's end and empty entries are hidden; visible ones are numbered from 1
    // with an accelerator, so slot 0 reads "&1" followed by the path.
    const bool shown = k < static_cast<int>(recent.size()) && !recent[static_cast<size_t>(k)].empty();
    recent_actions_[k]->setVisible(shown);
    if (shown) {
      recent_actions_[k]->setText(QStringLiteral("&%1 %2").arg(k + 1).arg(FromSjis(recent[static_cast<size_t>(k)])));
    }
  }
}

void MainWindow::AttachEnvironment() {
  // Attached first, so the table fills before the cycle machinery exists.
  model_->SetMailList(session_.GetMailListViewer());
  settings_ = std::make_unique<IniCycleSettings>(session_.GetEnvironmentIni());
  queue_windows_ = new QtQueueWindows(session_.GetDatabaseEdit(), this, this);
  // Starts from a fresh context so nothing from a previous environment survives into the new
  // cycle.
  cycle_context_ = CycleContext();
  cycle_context_.env = session_.GetEnvManager();
  cycle_context_.options = session_.GetSystemOption();
  cycle_context_.db = session_.GetDatabaseEdit();
  cycle_context_.list = session_.GetMailListViewer();
  cycle_context_.sink = sink_;
  cycle_context_.prompts = &prompts_;
  cycle_context_.clock = &ProgramClock();
  cycle_context_.settings = settings_.get();
  // Without a back end a cycle that is to dial up could never connect.
  cycle_context_.remote = remote_.get();
  // A receiver is built on demand with the cancel flag and mode the cycle passes in, using the
  // context filled here.
  cycle_context_.makeReceiver = [this](std::atomic<int>* cancel, bool unattended) {
    return MakeEngineReceiver(cycle_context_, queue_windows_, cancel, unattended);
  };
  // Mails open in an editor are never picked by a send run.
  cycle_context_.editingMails = [] { return MailsOpenInEditors(); };
  cycle_context_.onCycleEnd = [this] {
    // Queued, so the handler runs later on the window's event loop and not inside whoever calls
    // onCycleEnd.
    QMetaObject::invokeMethod(this, &MainWindow::OnCycleEnded, Qt::QueuedConnection);
  };
  // Built only after every field of the context is set.
  cycle_ = std::make_unique<CommCycle>(cycle_context_);
  // Lets the session ask for the cycle state; the hook is cleared again in DetachEnvironment.
  session_.SetCycleMonitor([this] { return CommStateNow(); });
  NetworkTimer::Hooks hooks;
  hooks.countDue = [this](const DateTime& now) {
    return CountDueMails(session_.GetMailListViewer(), now, {});
  };
  hooks.cycleRunning = [this] { return CommStateNow() != COMM_IDLE; };
  hooks.startCycle = [this] {
    comm_window_->Reset();
    comm_window_->show();
    cycle_->StartCycle(COMM_AUTOMATIC);
  };
  hooks.endWindow = [this] {
    if (cycle_) cycle_->EndWindow();
  };
  // Built last, because its hooks use cycle_ and comm_window_, which must already exist.
  timer_ = std::make_unique<NetworkTimer>(session_.GetSystemOption(), hooks);
  minute_.start();
  watch_.start();
  // Runs after the model is attached, so widths are read under the keys of the current view's
  // columns.
  ApplyLayout();
  UpdateTitle();
  RefreshMenus();
}

void MainWindow::DetachEnvironment() {
  // Mail windows go before the objects they work on are released.
  CloseMailWindows(false);
  // The customer windows borrow the environment's objects: they go first.
  for (CustomerListWindow* w : findChildren<CustomerListWindow*>()) delete w;
  minute_.stop();
  watch_.stop();
  // Cancel and then Join, so the cycle has stopped before the timer and the cycle object are
  // destroyed below.
  if (cycle_) {
    cycle_->Cancel();
    cycle_->Join();
  }
  // The timer goes before the cycle because its endWindow hook calls into cycle_.
  timer_.reset();
  cycle_.reset();
  session_.SetCycleMonitor(nullptr);
  delete queue_windows_;
  queue_windows_ = nullptr;
  settings_.reset();
  // Dropping the viewer empties the table.
  model_->SetMailList(nullptr);
}

// With no cycle object this reports COMM_IDLE, so a detached window counts as idle.
int MainWindow::CommStateNow() const { return cycle_ ? cycle_->GetCommState() : COMM_IDLE; }

void MainWindow::UpdateTitle() {
  EnvManager* env = session_.GetEnvManager();
  const QString name = env != nullptr ? FromSjis(env->GetEnvName()) : QString();
  // The title is the program name, the environment name and the view name, the last two each in
  // brackets; the environment name is empty when there is no EnvManager.
  setWindowTitle(QStringLiteral("%1[%2][%3]")
                     .arg(QStringLiteral("Lorwen"), name, QString::fromUtf8(MailViews()[model_->View()].name)));
}

void MainWindow::ApplyLayout() {
  EnvironmentIni* ini = session_.GetEnvironmentIni();
  if (ini == nullptr) return;
  const auto& columns = model_->Columns();
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    // Each column's width is read under that column's own INI key.
    table_->setColumnWidth(c, ini->LoadMailColumn(columns[static_cast<size_t>(c)].iniKey));
  }
  EnvironmentIni::Rect rect;
  ini->LoadFrameRect(&rect);
  // The stored rectangle holds edges, so the size is their difference: left 100 and right 870 give
  // a width of 770.
  setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void MainWindow::SaveLayout() {
  EnvironmentIni* ini = session_.GetEnvironmentIni();
  if (ini == nullptr) return;
  // A minimized or maximized frame is not saved, so the last normal frame is the one restored.
  if (!isMinimized() && !isMaximized()) {
    const QRect r = geometry();
    ini->SaveFrameRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
  }
  std::vector<int> widths;
  for (int c = 0; c < model_->columnCount(); ++c) widths.push_back(table_->columnWidth(c));
  // Widths are stored under the layout number of the view shown now.
  ini->SaveMailColumns(LayoutOf(model_), widths);
}

void MainWindow::SetView(int view) {
  // The widths of the layout being left are kept for the next time.
  EnvironmentIni* ini = session_.GetEnvironmentIni();
  if (ini != nullptr) {
    std::vector<int> widths;
    // Read before model_->SetView because afterwards columnCount and LayoutOf describe the new
    // view. For example, leaving the report view saves its six widths under layout 2 before the
    // eight normal widths are loaded.
    for (int c = 0; c < model_->columnCount(); ++c) widths.push_back(table_->columnWidth(c));
    ini->SaveMailColumns(LayoutOf(model_), widths);
  }
  model_->SetView(view);
  // The menu check is set here too, for calls that do not come from the menu.
  if (view >= 0 && view < view_actions_.size()) view_actions_[view]->setChecked(true);
  if (ini != nullptr) {
    const auto& columns = model_->Columns();
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
      table_->setColumnWidth(c, ini->LoadMailColumn(columns[static_cast<size_t>(c)].iniKey));
    }
  }
  UpdateTitle();
}

bool MainWindow::SwitchTo(const std::string& marker) {
  // The mail windows work on this environment's objects.
  if (!CloseMailWindows(true)) return false;
  SaveLayout();
  DetachEnvironment();
  // The window stays hidden while no environment is attached.
  hide();
  ProgressWindow progress(nullptr);
  progress.show();
  progress.SetLine(0, ToSjis(QStringLiteral("環境を切り替えます")));
  const int switched = session_.Switch(marker, &progress);
  progress.close();
  // The session's open state decides what happens here; the switch result only tells whether the
  // requested environment is the one now open.
  if (!session_.IsOpen()) {
    // The switch failed and the old environment was not reopened: the
    // program ends.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    return false;
  }
  AttachEnvironment();
  show();
  // Returns true only when the requested environment opened. When the switch failed but the old
  // environment reopened, the window is attached to it again and the result is false.
  return switched == 1;
}

void MainWindow::NewEnvironment() {
  // Nothing happens unless the session answers 1.
  if (session_.CanChangeEnvironment() != 1) return;
  NewEnvironmentDialog dialog(prompts_, &session_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  SwitchTo(dialog.MarkerPath());
}

void MainWindow::SwitchEnvironment() {
  if (session_.CanChangeEnvironment() != 1) return;
  FileChoice choice;
  choice.title = ToSjis(QStringLiteral("環境の切り替え"));
  // The filter is written as description and pattern pairs, each ending in '|'.
  choice.filter = ToSjis(QStringLiteral("環境ファイル(*.env)|*.env|"));
  choice.defaultExtension = "env";
  if (prompts_.ChooseFile(&choice) != IDOK) return;
  SwitchTo(choice.path);
}

void MainWindow::OpenRecent(int index) {
  if (session_.CanChangeEnvironment() != 1) return;
  const auto& recent = session_.GetProgramIni().RecentList();
  // An index beyond the list or an empty entry is ignored.
  if (index < 0 || index >= static_cast<int>(recent.size()) || recent[static_cast<size_t>(index)].empty()) return;
  SwitchTo(recent[static_cast<size_t>(index)]);
}

void MainWindow::ManualCycle(int comm_state) {
  // A manual run needs an attached timer and cycle and no cycle already running.
  if (!timer_ || !cycle_ || CommStateNow() != COMM_IDLE) return;
  if (comm_state == COMM_SEND &&
      NextDueMail(session_.GetMailListViewer(), ProgramClock().Now(), {}) < 0) {
    Tell(prompts_, QStringLiteral("送信すべきメールが有りません"), QStringLiteral("手動送信"),
         MB_OK | MB_ICONINFORMATION);
    return;
  }
  comm_window_->Reset();
  comm_window_->show();
  comm_window_->raise();
  // The progress window is cleared, shown and raised before the cycle starts reporting to it.
  cycle_->StartCycle(comm_state);
}

void MainWindow::SetRemoteAccess(std::unique_ptr<RemoteAccess> remote) {
  // Ignored once a cycle exists, because the cycle context holds remote_'s raw pointer.
  if (!cycle_) remote_ = std::move(remote);
}

void MainWindow::OnCycleEnded() {
  // Joined before anything rereads the mail list or the customer data the cycle worked on.
  if (cycle_) cycle_->Join();
  comm_window_->OnCycleEnd();
  model_->Refresh();
  WriteDirtyDatabase();
  // Emitted last, so listeners such as WaitForCycle and open customer lists see the refreshed
  // state.
  Q_EMIT cycleFinished();
}

void MainWindow::WaitForCycle() {
  // Returns at once when idle; otherwise a nested event loop runs until OnCycleEnded emits
  // cycleFinished.
  if (CommStateNow() == COMM_IDLE) return;
  QEventLoop loop;
  connect(this, &MainWindow::cycleFinished, &loop, &QEventLoop::quit);
  loop.exec();
}

void MainWindow::WriteDirtyDatabase() {
  CDatabaseEdit* db = session_.GetDatabaseEdit();
  if (db == nullptr || db->GetDirtyFlag() == 0) return;
  ProgressWindow progress(this);
  progress.SetLine(0, ToSjis(QStringLiteral("しばらくお待ちください")));
  progress.SetLine(1, ToSjis(QStringLiteral("件数により時間がかかる場合があります")));
  progress.SetLine(2, ToSjis(QStringLiteral("更新された個人情報を保存しています")));
  // The write runs on a worker; the timer waits so no cycle starts on a
  // half-written file.
  if (timer_) timer_->SetEnabled(0);
  // The worker uses progress by reference; it is joined below, before progress is destroyed.
  std::thread writer([db, &progress] {
    db->WriteFromMemoryToFile();
    // The accept is queued to the dialog's thread, which ends the exec below.
    QMetaObject::invokeMethod(&progress, &QDialog::accept, Qt::QueuedConnection);
  });
  // Modal until the worker's queued accept arrives.
  progress.exec();
  writer.join();
  if (timer_) timer_->SetEnabled(1);
}

void MainWindow::TimerTick() {
  // Both ticks pass the program clock's current time to the timer.
  if (timer_) timer_->Tick(ProgramClock().Now());
}

void MainWindow::WatchTick() {
  if (timer_) timer_->WatchTick(ProgramClock().Now());
}

void MainWindow::ToggleTimer() {
  if (!timer_) {
    Tell(prompts_, QStringLiteral("タイマーが使用できません"), QStringLiteral("致命的なエラーです"),
         MB_OK | MB_ICONSTOP);
    return;
  }
  // Toggle may ask the user through the prompts; the menu text is refreshed afterwards.
  timer_->Toggle(&prompts_);
  RefreshMenus();
}

void MainWindow::ShowRegistrationQueue() {
  if (!queue_windows_) return;
  // Built fresh for each call from the current environment's objects.
  AutoRegistration queues(session_.GetEnvManager(), session_.GetSystemOption(), session_.GetDatabaseEdit(),
                          &prompts_, &ProgramClock());
  queue_windows_->ShowQueueFromMenu(queues, prompts_);
  // Handling queued registrations can change customers, so changed data is written right away.
  WriteDirtyDatabase();
}

void MainWindow::OpenHelp(bool html) {
  const QString path = QDir(HelpFolder()).filePath(html ? QStringLiteral("help.html") : QStringLiteral("help.txt"));
  // A missing file and a failed open both give the same warning.
  if (!QFileInfo::exists(path) || !QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
    Tell(prompts_,
         html ? QStringLiteral("ヘルプファイル（HTML版）が存在しません")
              : QStringLiteral("ヘルプファイル（テキスト版）が存在しません"),
         QStringLiteral("ヘルプがありません"), MB_OK | MB_ICONWARNING);
  }
}

int MainWindow::SelectedMailId() const {
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  // Gives -1 when nothing is selected; with single selection the first selected row is the only
  // one.
  return rows.isEmpty() ? -1 : model_->MailIdAt(rows.first().row());
}

void MainWindow::DeleteSelected(bool undelete) {
  MailListViewer* list = session_.GetMailListViewer();
  const int id = SelectedMailId();
  if (list == nullptr || id < 0) return;
  // A mail in state "A" is refused for both delete and undelete.
  const std::string state = list->GetMailListElement(id, MAILLIST_STATE);
  if (state == "A") {
    Tell(prompts_, QStringLiteral("送信中のメールは削除できません"), QStringLiteral("メールの削除"),
         MB_OK | MB_ICONWARNING);
    return;
  }
  const QString question = undelete ? QStringLiteral("メールID[%1] を下書きに戻しますか？")
                                    : QStringLiteral("メールID[%1] を削除しますか？");
  // No is the default button, and only IDYES goes on.
  if (Tell(prompts_, question.arg(id), QStringLiteral("メールの削除"),
           MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
    return;
  }
  const int ok = undelete ? list->UnDeleteMailList(id) : list->DeleteMailList(id);
  // A failure of either the change or the file write shows the viewer's last error message; the
  // list is reread in both cases.
  if (ok != 1 || list->WriteAllMailListToFile() != 1) {
    prompts_.MessageBox(list->GetErrMsg().GetLastMsg(), ToSjis(QStringLiteral("メールの削除")).c_str(),
                        MB_OK | MB_ICONWARNING);
  }
  model_->Refresh();
}

void MainWindow::CopySelected() {
  // A copy opens in its editor, which asks whether the source's send
  // history gives the recipients; nothing is stored until the user saves.
  MailListViewer* list = session_.GetMailListViewer();
  const int id = SelectedMailId();
  if (list == nullptr || id < 0) return;
  const std::string flags = list->GetMailListElement(id, MAILLIST_FLAGS);
  // The mail id is passed twice; the HTML choice comes from the second flag character, as in the
  // model's type column.
  OpenEditor(id, id, flags.size() > 1 && flags[1] == 'Y');
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // While a cycle runs, the window stays open.
  if (CommStateNow() != COMM_IDLE) {
    // The session shows why it refuses.
    session_.Close(true);
    event->ignore();
    return;
  }
  if (!CloseMailWindows(true)) {
    event->ignore();
    return;
  }
  // No tick may start a cycle while the close asks its questions.
  minute_.stop();
  watch_.stop();
  SaveLayout();
  // If the session refuses to close, the ticks restart and the window stays open.
  if (session_.Close(true) != 1) {
    minute_.start();
    watch_.start();
    event->ignore();
    return;
  }
  // Detached before the close is accepted, so the cycle and timer are gone before the window is.
  DetachEnvironment();
  comm_window_->close();
  event->accept();
}
