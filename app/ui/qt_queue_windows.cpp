/*
 * Shows the cycle's registration and refusal windows modally on the thread this object lives on,
 * blocking the calling thread until each window closes. The menu path runs on the GUI thread
 * directly: it checks the queue first and shows a message instead of the window when nothing is
 * queued. Times set through SetAutoCloseTimes apply to windows created after the call.
 */
#include "qt_queue_windows.h"

#include <QThread>

#include "registration_window.h"
#include "shell/prompts.h"
#include "sjis.h"

QtQueueWindows::QtQueueWindows(CDatabaseEdit* database, QWidget* owner, QObject* parent)
    : QObject(parent), database_(database), owner_(owner) {}

void QtQueueWindows::SetAutoCloseTimes(int registration_ms, int refusal_ms) {
  registration_ms_ = registration_ms;
  refusal_ms_ = refusal_ms;
}

template <typename Fn>
void QtQueueWindows::OnGuiThread(Fn fn) {
  // On its own thread the lambda runs directly; a blocking queued call into the current thread
  // would deadlock.
  if (QThread::currentThread() == thread()) {
    fn();
  } else {
    // The caller waits until the lambda has finished on this object's thread, so the references
    // captured by [&] stay valid for the whole call.
    QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
  }
}

void QtQueueWindows::ShowRegistrationQueue(AutoRegistration& queues,
                                           const std::vector<std::vector<std::string>>&) {
  OnGuiThread([&] {
    RegistrationWindow window(queues, database_, owner_.data(), registration_ms_);
    window.exec();
  });
}

void QtQueueWindows::ShowRefusalResult(const RefusalOutcome& outcome) {
  OnGuiThread([&] {
    RefusalWindow window(outcome, owner_.data(), refusal_ms_);
    window.exec();
  });
}

void QtQueueWindows::ShowQueueFromMenu(AutoRegistration& queues, Prompts& prompts) {
  std::vector<std::vector<std::string>> rows;
  // A failed load (negative result) and an empty queue end in the same message; the window loads
  // the queue again itself when it is built.
  if (queues.LoadRegistrations(&rows) < 0 || rows.empty()) {
    prompts.MessageBox(ToSjis(QStringLiteral("未処理の自動登録メールはありません")).c_str(),
                       ToSjis(QStringLiteral("自動登録メールはありません")).c_str(),
                       MB_OK | MB_ICONINFORMATION);
    return;
  }
  RegistrationWindow window(queues, database_, owner_.data(), registration_ms_);
  window.exec();
}
