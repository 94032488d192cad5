/*
 * Turns gettimeofday into broken-down UTC fields, or returns a test-installed clock's value
 * instead, and reads the local offset from localtime_r's tm_gmtoff. The mutex guards only the test
 * clock.
 */
#include "platform/precise_clock.h"

#include <sys/time.h>

#include <ctime>
#include <mutex>

namespace {

std::mutex g_mutex;
std::function<UtcTimeMs()> g_clock;

}  // namespace

UtcTimeMs UtcNowMs() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The test clock runs while the lock is held, so a test clock that calls SetUtcClockForTesting
    // would deadlock.
    if (g_clock) return g_clock();
  }
  timeval tv;
  gettimeofday(&tv, nullptr);
  time_t seconds = tv.tv_sec;
  tm t;
  gmtime_r(&seconds, &t);
  UtcTimeMs now;
  now.year = t.tm_year + 1900;
  now.month = t.tm_mon + 1;
  now.day = t.tm_mday;
  now.hour = t.tm_hour;
  now.minute = t.tm_min;
  now.second = t.tm_sec;
  now.millisecond = static_cast<int>(tv.tv_usec / 1000);
  return now;
}

void SetUtcClockForTesting(std::function<UtcTimeMs()> clock) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_clock = std::move(clock);
}

int LocalUtcOffsetMinutes() {
  time_t now = std::time(nullptr);
  tm local;
  localtime_r(&now, &local);
  return static_cast<int>(local.tm_gmtoff / 60);
}
