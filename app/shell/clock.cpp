#include "shell/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

DateTime SystemClock::Now() { return DateTime::Now(); }

bool SystemClock::Sleep(int ms, const std::atomic<int>* cancel) {
  // Poll the cancel flag in short steps: a cancel must end a pause of a
  // cycle at once, and the flags crossing threads are plain polled integers.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (cancel && cancel->load() != 0) return false;
    auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    auto step = std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(20));
    std::this_thread::sleep_for(step);
  }
}

namespace {
SystemClock g_system_clock;
std::atomic<Clock*> g_clock{nullptr};
}  // namespace

Clock& ProgramClock() {
  Clock* c = g_clock.load();
  return c ? *c : g_system_clock;
}

void SetProgramClock(Clock* clock) { g_clock.store(clock); }
