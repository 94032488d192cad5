// DialUpControl: the optional network connection of one send/receive cycle.
//
// Dial brings up the profile of option 70 before a cycle (automatic cycles
// only inside the time window of options 75-79, manual cycles after asking),
// HangUp takes down a connection this control brought up. A profile that
// was already up is used and never taken down.
//
// The dial state is written by the back end's notification thread and
// polled by the cycle worker; the wait for it is bounded (kDialWaitSeconds)
// and ends at once on cancel. Questions go through Prompts; without prompts
// (unattended) input prompts answer cancel and message boxes become status
// lines.
#pragma once

#include <atomic>
#include <string>

#include "platform/date_time.h"

class SystemOption;
class RemoteAccess;
class CommStatusSink;
class Prompts;
class Clock;

enum DialMode { DIAL_NONE = 20, DIAL_AUTOMATIC = 21, DIAL_MANUAL = 22 };
enum DialState { DIAL_IN_PROGRESS = 0, DIAL_CONNECTED = 2, DIAL_FAILED = 3 };

// 1 when `now` lies inside the dial-up time window of options 75-79, else 0.
// Unless `ignoreSwitch` is set, option 75 "N" means no window (always 1). A
// window whose start equals its end is always outside; one whose start lies
// after its end spans midnight.
int InsideDialWindow(SystemOption* options, const DateTime& now, int ignoreSwitch);

class DialUpControl {
 public:
  static constexpr int kDialWaitSeconds = 120;

  // All pointers borrowed; `remote` null means no dial-up back end, `prompts`
  // null means unattended, `clock` null the program's clock. `cancel` is the
  // cycle's cancel flag (may be null).
  DialUpControl(SystemOption* options, RemoteAccess* remote, CommStatusSink* sink, Prompts* prompts,
                Clock* clock, const std::atomic<int>* cancel);

  void SetMode(int mode) { mode_ = mode; }
  int Mode() const { return mode_; }
  // 0 connected; 1 cancelled while dialling; 2 the attempt failed; -1
  // cancelled; -2 could not start; -3 no dial-up (mode 20 or option 69 not
  // "Y"); -4 the user chose to go on without dialling; -5 outside the time
  // window; -6 the profile was already up.
  int Dial();
  // 1 hung up (or nothing of ours was up), 0 the back end failed.
  int HangUp();
  // 0 dialling started; 1 already up; -12 credentials prompt cancelled; -14
  // no such profile; -15 the back end failed; -16 the saved password cannot
  // be read (from the keyring); another value from the back end.
  int StartDial(const std::string& entry);
  bool ConnectedByUs() const { return !ourEntry_.empty(); }

  // The status text of a connection state; unknown states give state 0's.
  static const char* StateText(int state);
  // The notification of the back end (any thread).
  void OnNotify(int state, int error);
  int DialStateValue() const { return dialState_.load(); }

 private:
  void Status(const std::string& text);
  void Wait(int ms);
  bool Cancelled() const { return cancel_ != nullptr && cancel_->load() != 0; }
  std::string Option(int index) const;

  SystemOption* options_;
  RemoteAccess* remote_;
  CommStatusSink* sink_;
  Prompts* prompts_;
  Clock* clock_;
  const std::atomic<int>* cancel_;
  int mode_ = DIAL_NONE;
  std::string ourEntry_;  // the profile this control brought up
  std::atomic<int> dialState_{DIAL_IN_PROGRESS};
  std::atomic<int> lastState_{0};
};
