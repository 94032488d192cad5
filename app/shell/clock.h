// Clock: the one source of "now" and of waiting for the shell and the
// engine.
//
// Reserved send times, the ten-minute timer, the dial-up time window, retry
// intervals and the fixed pauses of a cycle read time and wait only through
// a Clock, so a test can say "it is 10:09:59; tick" and run every pause at
// zero. The system clock reads DateTime::Now() (local time) and sleeps for
// real.
#pragma once

#include <atomic>

#include "platform/date_time.h"

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() = 0;
  // Waits `ms` milliseconds, or less when *cancel (if given) becomes non-zero;
  // returns false when the wait was cut short by the cancel flag.
  virtual bool Sleep(int ms, const std::atomic<int>* cancel = nullptr) = 0;
};

class SystemClock : public Clock {
 public:
  DateTime Now() override;
  bool Sleep(int ms, const std::atomic<int>* cancel = nullptr) override;
};

// The program's clock (a SystemClock unless a test installed another).
Clock& ProgramClock();
// Installs a clock; null restores the system clock. Not owned.
void SetProgramClock(Clock* clock);
