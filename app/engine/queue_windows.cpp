/*
 * Runs the registration step, then applies and reports the refusals. The headless subclass sends
 * both reports to the sink as status lines and does nothing when the sink is null.
 */
#include "engine/queue_windows.h"

#include "engine/comm_status_sink.h"

int QueueWindows::AfterReceive(AutoRegistration& queues) {
  std::vector<std::vector<std::string>> rows;
  // The window or the report appears only when the load returns a positive count; an empty queue
  // shows nothing.
  if (queues.LoadRegistrations(&rows) > 0) {
    if (Unattended())
      RegistrationsKept(static_cast<int>(rows.size()));
    else
      ShowRegistrationQueue(queues, rows);
  }
  RefusalOutcome outcome;
  // Registrations are shown before this point, so a refusal for the same address is applied after
  // them.
  if (queues.ApplyRefusalQueue(&outcome) < 0) return -1;
  if (!outcome.addresses.empty()) ShowRefusalResult(outcome);
  return 0;
}

void HeadlessQueueWindows::ShowRegistrationQueue(AutoRegistration& queues,
                                                 const std::vector<std::vector<std::string>>& rows) {
  (void)queues;
  RegistrationsKept(static_cast<int>(rows.size()));
}

void HeadlessQueueWindows::ShowRefusalResult(const RefusalOutcome& outcome) {
  if (sink_ == nullptr) return;
  sink_->StatusText("下記のメールアドレスは、受信拒否メールを受信した為、以後、DMを送ることはできません");
  sink_->StatusText(outcome.text);
}

void HeadlessQueueWindows::RegistrationsKept(int count) {
  if (sink_ == nullptr) return;
  sink_->StatusText("未処理の自動登録メールが" + std::to_string(count) + "件あります");
}
