// NetworkTimer: the one-minute timer of an open environment that starts an
// automatic send/receive cycle every ten minutes on the clock when a mail
// is due, and the watcher that ends a cycle when the dial-up time window
// closes.
//
// The timer does not own a thread: the front end calls Tick once a minute
// (the desktop from a QTimer, `kestrel-cli run` from its loop, tests and
// `tick --at` directly) and WatchTick once a second while a cycle runs.
// Ten-minute slots are counted, not ticks: a cycle starts on the first tick
// at or after a ten-minute boundary that no earlier tick has passed, so a
// late tick (10:11 after 10:09) still starts the 10:10 cycle and a doubled
// tick does not start a second one.
//
// Enabled and running are atomic: the front end's worker that writes the
// customer database clears `enabled` from another thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>

#include "platform/date_time.h"
#include "storage/err_msg.h"

class SystemOption;
class Prompts;

class NetworkTimer {
 public:
  struct Hooks {
    // The number of due mails now (CountDueMails).
    std::function<int(const DateTime& now)> countDue;
    // True while a cycle exists.
    std::function<bool()> cycleRunning;
    // Starts an automatic cycle.
    std::function<void()> startCycle;
    // Ends the running cycle's transfer (the time window closed).
    std::function<void()> endWindow;
  };

  // Created running, as the environment opens. `options` borrowed.
  NetworkTimer(SystemOption* options, Hooks hooks);

  // One minute tick at `now`: 1 when a cycle was started, else 0.
  int Tick(const DateTime& now);
  // One second tick of the window watcher: 1 when the window's end stopped
  // the running cycle.
  int WatchTick(const DateTime& now);

  int Start();  // 1
  int Stop();   // 1
  bool Running() const { return running_.load() != 0; }
  void SetEnabled(int enabled) { enabled_.store(enabled); }
  bool Enabled() const { return enabled_.load() != 0; }
  bool WatcherStarted() const { return watcher_.load() != 0; }
  // The timer command: stops or starts the timer and tells the user.
  void Toggle(Prompts* prompts);
  // The menu text: "タイマーを停止する(&T)" while running, else
  // "タイマーを起動する(&T)".
  const char* ToggleText() const;
  CErrMsg& GetErrMsg() { return err_; }

 private:
  SystemOption* options_;
  Hooks hooks_;
  std::atomic<int> enabled_{1};
  std::atomic<int> running_{1};
  std::atomic<int> watcher_{0};
  std::mutex mutex_;  // the slot bookkeeping below
  DateTime lastTick_;
  DateTime lastSlot_;
  CErrMsg err_;
};
