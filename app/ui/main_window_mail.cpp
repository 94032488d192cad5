// The main window's mail commands: the editors, reservation, the send
// history, the address book and the system settings. Kept apart from the
// frame so the windows' wiring reads in one place.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>

#include "address_book.h"
#include "engine/remote_access.h"
#include "history_window.h"
#include "html_mail_editor.h"
#include "mail_editor.h"
#include "mail_list_model.h"
#include "main_window.h"
#include "mailstore/mail_list_viewer.h"
#include "reserve_dialog.h"
#include "settings_dialog.h"
#include "shell/environment_session.h"
#include "shell/mail_reserve.h"
#include "shell/prompts.h"
#include "sjis.h"

namespace {

MailContext ContextOf(EnvironmentSession& session) {
  return MailContext{session.GetEnvManager(), session.GetSystemOption(), session.GetDatabaseEdit(),
                     session.GetMailListViewer()};
}

}  // namespace

// Each menu item whose text equals a label here exactly, accelerator marker included, gets its
// command connected and is enabled; items with other text are left as they are. A label found in
// two menus is wired in both, and renaming a menu entry without changing this table leaves it
// dead.
void MainWindow::WireMailWindows() {
  const std::vector<std::pair<const char*, std::function<void()>>> commands = {
      {"新規テキストメール(&T)", [this] { NewTextMail(); }},
      {"新規HTMLメール(&H)", [this] { NewHtmlMail(); }},
      {"編集(&E)", [this] { EditSelectedMail(); }},
      {"送信予約(&R)...", [this] { ReserveSelectedMail(); }},
      {"送信予約の解除(&Z)", [this] { UnreserveSelectedMail(); }},
      {"送信履歴(&I)...", [this] { ShowSelectedHistory(); }},
      {"アドレス帳(&A)...", [this] { ShowAddressBook(); }},
      {"システム設定(&O)...", [this] { ShowSettings(); }},
  };
  // Top-level entries without a submenu carry no commands and are skipped.
  for (QAction* top : menuBar()->actions()) {
    if (top->menu() == nullptr) continue;
    for (QAction* a : top->menu()->actions()) {
      for (const auto& command : commands) {
        if (a->text() != QString::fromUtf8(command.first)) continue;
        connect(a, &QAction::triggered, this, command.second);
        a->setEnabled(true);
      }
    }
  }
  connect(table_, &QTableView::doubleClicked, this, [this] { EditSelectedMail(); });
}

// Returns nullptr when no mail list is loaded, so callers must check; the new-mail commands pass
// -1 for both the mail and the copy source.
QWidget* MainWindow::OpenEditor(int mail_id, int copy_source, bool html) {
  if (session_.GetMailListViewer() == nullptr) return nullptr;
  QDialog* editor = nullptr;
  if (html) {
    auto* e = new HtmlMailEditor(ContextOf(session_), prompts_, mail_id, copy_source, this);
    // The list is refreshed before the selection so that a newly saved mail already has a row to
    // select.
    connect(e, &HtmlMailEditor::saved, this, [this](int id) {
      model_->Refresh();
      SelectMail(id);
    });
    editor = e;
  } else {
    auto* e = new MailEditor(ContextOf(session_), session_.GetEnvironmentIni(), prompts_, mail_id, copy_source, this);
    connect(e, &MailEditor::saved, this, [this](int id) {
      model_->Refresh();
      SelectMail(id);
    });
    editor = e;
  }
  // The editor deletes itself when closed; Qt::Window makes it a separate top-level window while
  // keeping this window as its parent, which is how CloseMailWindows finds it.
  editor->setAttribute(Qt::WA_DeleteOnClose);
  editor->setWindowFlag(Qt::Window);
  // show(), not exec(): the editor is modeless and this call returns at once.
  editor->show();
  return editor;
}

QWidget* MainWindow::NewTextMail() { return OpenEditor(-1, -1, false); }

QWidget* MainWindow::NewHtmlMail() { return OpenEditor(-1, -1, true); }

QWidget* MainWindow::EditSelectedMail() {
  MailListViewer* list = session_.GetMailListViewer();
  const int id = SelectedMailId();
  if (list == nullptr || id < 0) return nullptr;
  const std::string flags = list->GetMailListElement(id, MAILLIST_FLAGS);
  // The second flag character 'Y' opens the HTML editor; flags shorter than two characters or "NN"
  // open the text editor.
  return OpenEditor(id, -1, flags.size() > 1 && flags[1] == 'Y');
}

void MainWindow::ReserveSelectedMail() {
  const int id = SelectedMailId();
  if (id < 0 || session_.GetMailListViewer() == nullptr) return;
  // Modal: the refresh and reselection run only after the dialog has closed.
  ReserveDialog dialog(ContextOf(session_), prompts_, id, this);
  dialog.exec();
  model_->Refresh();
  SelectMail(id);
}

void MainWindow::UnreserveSelectedMail() {
  const int id = SelectedMailId();
  if (id < 0 || session_.GetMailListViewer() == nullptr) return;
  MailContext ctx = ContextOf(session_);
  // Any question or notice for the user goes through prompts_.
  UnreserveMail(ctx, id, prompts_);
  model_->Refresh();
  SelectMail(id);
}

void MainWindow::ShowSelectedHistory() {
  const int id = SelectedMailId();
  if (id < 0 || session_.GetMailListViewer() == nullptr) return;
  auto* window = new HistoryWindow(ContextOf(session_), session_.GetEnvironmentIni(), id, this);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowFlag(Qt::Window);
  window->show();
}

void MainWindow::ShowAddressBook() {
  if (session_.GetMailListViewer() == nullptr) return;
  // The list is refreshed afterwards because the address book may change what the rows show.
  AddressBook book(ContextOf(session_), session_.GetEnvironmentIni(), prompts_, this);
  book.exec();
  model_->Refresh();
}

void MainWindow::ShowSettings() {
  if (session_.GetSystemOption() == nullptr) return;
  // This remote access exists only for the life of the dialog; remote_ is not used here. The
  // lambda lets the dialog ask for the running cycle's state while it is open.
  NmcliRemoteAccess remote;
  SettingsDialog dialog(*session_.GetSystemOption(), prompts_, [this] { return CommStateNow(); }, this,
                        session_.GetDatabaseEdit(), &remote);
  dialog.exec();
}

QWidget* MainWindow::OpenFileInEditor(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    TellUser(prompts_, QStringLiteral("ファイルを開けません：%1").arg(path), QStringLiteral("ファイルを開く"),
             MB_OK | MB_ICONWARNING);
    return nullptr;
  }
  // Files come from outside: any bytes are read as Shift-JIS text.
  const QByteArray bytes = file.readAll();
  // Built with an explicit length so that zero bytes in the file are kept.
  const std::string text(bytes.constData(), static_cast<size_t>(bytes.size()));
  // The suffix is compared case-insensitively, so "a.EML" also goes to the HTML editor.
  if (QFileInfo(path).suffix().compare(QStringLiteral("eml"), Qt::CaseInsensitive) == 0) {
    // The casts rely on the new-mail commands returning the editor they made, or nullptr when no
    // list is loaded.
    auto* editor = static_cast<HtmlMailEditor*>(NewHtmlMail());
    if (editor != nullptr) editor->LoadEml(text);
    return editor;
  }
  auto* editor = static_cast<MailEditor*>(NewTextMail());
  if (editor != nullptr) editor->SetNormalBody(SjisToEditorText(text));
  return editor;
}

// A linear scan over the model's rows; an id with no row leaves the selection unchanged.
void MainWindow::SelectMail(int mail_id) {
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->MailIdAt(row) == mail_id) {
      table_->selectRow(row);
      return;
    }
  }
}

bool MainWindow::CloseMailWindows(bool ask) {
  // Only direct children are searched, which finds the modeless editors and history windows
  // created with this window as parent.
  for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (qobject_cast<MailEditor*>(w) == nullptr && qobject_cast<HtmlMailEditor*>(w) == nullptr &&
        qobject_cast<HistoryWindow*>(w) == nullptr) {
      continue;
    }
    // A refusal stops the loop: windows handled before it are already deleted, and the rest stay
    // open.
    if (ask && !w->close()) return false;
    // At once: the window must be gone before the objects it uses are.
    delete w;
  }
  return true;
}
