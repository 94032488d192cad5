// QueueWindows: what the cycle does with the registration and refusal
// queues after a receive run.
//
// The cycle calls AfterReceive on its worker thread after every receive run
// (whatever its result) and before sending; AfterReceive returns when the
// windows are closed. The command line, the desktop and the tests derive
// from QueueWindows and show the two windows their own way; the headless
// implementation serves unattended cycles and never blocks.
//
// Order: the registration window first, then the refusals are applied and
// their window shown, so a refusal that arrived with a registration of the
// same address wins.
#pragma once

#include <string>

#include "engine/auto_registration.h"

class CommStatusSink;

class QueueWindows {
 public:
  virtual ~QueueWindows() = default;

  // Shows the registration window when autoreg.dat has rows and the user can
  // answer (Unattended() false), then applies autoref.dat and shows the
  // refusal window when it had rows. 0, or -1 when the refusals could not be
  // applied (they stay queued for the next receive; the reason in
  // queues.GetErrMsg()).
  int AfterReceive(AutoRegistration& queues);

  // True when nobody can answer: registrations stay queued and only the
  // refusal result is reported. The default is false.
  virtual bool Unattended() const { return false; }

 protected:
  // The modal registration window over `rows` (56 fields each); it calls
  // queues.Register / queues.Discard as the user chooses and returns when
  // closed (or closed itself after 30 seconds).
  virtual void ShowRegistrationQueue(AutoRegistration& queues,
                                     const std::vector<std::vector<std::string>>& rows) = 0;
  // The refusal window: which addresses will no longer be mailed.
  virtual void ShowRefusalResult(const RefusalOutcome& outcome) = 0;
  // Registrations left queued because nobody can answer now (unattended).
  virtual void RegistrationsKept(int count) { (void)count; }
};

// For unattended cycles and `kestrel-cli run`: registrations stay queued,
// refusals are applied; both are reported as status lines of the sink (may
// be null).
class HeadlessQueueWindows : public QueueWindows {
 public:
  explicit HeadlessQueueWindows(CommStatusSink* sink) : sink_(sink) {}
  bool Unattended() const override { return true; }

 protected:
  void ShowRegistrationQueue(AutoRegistration& queues,
                             const std::vector<std::vector<std::string>>& rows) override;
  void ShowRefusalResult(const RefusalOutcome& outcome) override;
  void RegistrationsKept(int count) override;

 private:
  CommStatusSink* sink_;
};
