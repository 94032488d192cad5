// QtQueueWindows: the cycle's queue windows on the desktop. The cycle calls
// from its worker thread; each window is shown modally on the GUI thread
// while the worker waits (as the cycle continues only after the windows have
// been closed).
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "engine/queue_windows.h"

class CDatabaseEdit;

class QtQueueWindows : public QObject, public QueueWindows {
  Q_OBJECT

 public:
  // `database` shows existing customers in the conflict window (may be
  // null); `owner` centres the windows (may be null). Lives on the GUI
  // thread.
  QtQueueWindows(CDatabaseEdit* database, QWidget* owner, QObject* parent = nullptr);

  // Auto-close times (tests shorten them).
  void SetAutoCloseTimes(int registration_ms, int refusal_ms);

  // The menu command: the registration window over the queue, or the
  // "未処理の自動登録メールはありません" message when it is empty. GUI
  // thread.
  void ShowQueueFromMenu(AutoRegistration& queues, Prompts& prompts);

 protected:
  void ShowRegistrationQueue(AutoRegistration& queues,
                             const std::vector<std::vector<std::string>>& rows) override;
  void ShowRefusalResult(const RefusalOutcome& outcome) override;

 private:
  template <typename Fn>
  void OnGuiThread(Fn fn);

  CDatabaseEdit* database_;
  QPointer<QWidget> owner_;
  int registration_ms_ = 30000;
  int refusal_ms_ = 20000;
};
