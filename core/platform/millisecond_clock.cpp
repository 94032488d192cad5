/*
 * Returns the millisecond within the current second, 0 to 999, from the system clock or from a
 * test function installed under a mutex.
 */
#include "platform/millisecond_clock.h"

#include <chrono>
#include <mutex>

namespace {

std::mutex g_mutex;
std::function<int()> g_clock;

}  // namespace

int CurrentMillisecond() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_clock) return g_clock();
  }
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000);
}

void SetMillisecondClockForTesting(std::function<int()> clock) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_clock = std::move(clock);
}
