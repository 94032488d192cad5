// MainWindow: the desktop's one main window over the open environment.
//
// Title "Lorwen[<environment>][<view>]"; the mail list in its five views;
// the menus for environments (new, switch, the five recent ones), mails,
// views, send and receive (manual cycles, the timer toggle, the registration
// queue), customers, settings and help.
//
// Per open environment it owns the engine's CommCycle and NetworkTimer (the
// one-minute tick and the one-second window watch are QTimers of this
// window), the send/receive window and the queue windows. A cycle runs on the
// engine's worker; its status reaches the send/receive window through queued
// signals, its questions the user through QtPrompts, so this window never
// waits for the worker.
#pragma once

#include <QAction>
#include <QMainWindow>
#include <QTableView>
#include <QTimer>
#include <memory>

#include "engine/comm_cycle.h"

class EnvironmentSession;
class Prompts;
class MailListModel;
class CommNetWindow;
class QtCommStatusSink;
class QtQueueWindows;
class NetworkTimer;
class CycleSettings;
class ProgressSink;
class RemoteAccess;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  MainWindow(EnvironmentSession& session, Prompts& prompts, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Binds the window to the session's open environment (after an open or a
  // switch): mail list, title, layout from KestrelT.ini, engine objects.
  void AttachEnvironment();
  // Lets go of the environment's objects (before a close or a switch).
  void DetachEnvironment();

  // Commands (also reached from the menus).
  void NewEnvironment();
  void SwitchEnvironment();
  void OpenRecent(int index);
  void SetView(int view);
  // Manual cycle with CommState 1 (send and receive), 2 (receive), 3 (send).
  void ManualCycle(int comm_state);
  void ToggleTimer();
  void ShowRegistrationQueue();
  void OpenHelp(bool html);
  // The dial-up back end of the cycles (NetworkManager unless replaced).
  // Replaced only while no environment is attached (the attached cycle holds
  // the old one); otherwise ignored.
  void SetRemoteAccess(std::unique_ptr<RemoteAccess> remote);
  // The mail windows (main_window_mail.cpp): editors, reservation, history,
  // address book and settings. Editors open beside the main window.
  QWidget* NewTextMail();
  QWidget* NewHtmlMail();
  QWidget* EditSelectedMail();
  void ReserveSelectedMail();
  void UnreserveSelectedMail();
  void ShowSelectedHistory();
  void ShowAddressBook();
  void ShowSettings();
  // A file named on the command line opens in a new-mail editor: a text
  // file as the ordinary body, an .eml file in the HTML editor.
  QWidget* OpenFileInEditor(const QString& path);
  // Closes the open mail windows; with `ask`, an editor with unsaved typing
  // asks first and a No keeps everything open (false).
  bool CloseMailWindows(bool ask);
  // Selects the mail-list row of `mail_id` (tests, and after a save).
  void SelectMail(int mail_id);
  // The timer's minute tick and window watch at `now` (the QTimers call them
  // with the program clock; tests call them directly).
  void TimerTick();
  void WatchTick();

  MailListModel* Model() const { return model_; }
  QTableView* Table() const { return table_; }
  CommNetWindow* CommWindow() const { return comm_window_; }
  QtQueueWindows* QueueWindows() const { return queue_windows_; }
  QAction* TimerAction() const { return timer_action_; }
  QMenu* CommMenu() const { return comm_menu_; }
  const QList<QAction*>& RecentActions() const { return recent_actions_; }
  // 0 idle, else the CommState of the running cycle.
  int CommStateNow() const;
  // Waits (running the event loop) until the running cycle ended.
  void WaitForCycle();
  // The menu entries as they read now (refreshes the timer text).
  void RefreshMenus();
  // Column widths of the current layout and the saved frame, to KestrelT.ini.
  void SaveLayout();

 Q_SIGNALS:
  void cycleFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void UpdateTitle();
  void ApplyLayout();
  void OnCycleEnded();
  void WriteDirtyDatabase();
  bool SwitchTo(const std::string& marker);
  void DeleteSelected(bool undelete);
  void CopySelected();
  int SelectedMailId() const;
  void WireMailWindows();
  QWidget* OpenEditor(int mail_id, int copy_source, bool html);

  EnvironmentSession& session_;
  Prompts& prompts_;
  MailListModel* model_;
  QTableView* table_;
  QMenu* comm_menu_ = nullptr;
  QMenu* recent_menu_ = nullptr;
  QAction* timer_action_ = nullptr;
  QList<QAction*> recent_actions_;
  QList<QAction*> view_actions_;
  CommNetWindow* comm_window_;
  QtCommStatusSink* sink_;
  QtQueueWindows* queue_windows_ = nullptr;
  std::unique_ptr<CycleSettings> settings_;
  std::unique_ptr<RemoteAccess> remote_;
  std::unique_ptr<CommCycle> cycle_;
  std::unique_ptr<NetworkTimer> timer_;
  CycleContext cycle_context_;
  QTimer minute_;
  QTimer watch_;
};
