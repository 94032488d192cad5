/*
 * Tick works out under the mutex whether a new ten-minute slot has been reached. It then checks,
 * in order: running and enabled, no cycle already running, the dial window, and the count of due
 * mails, before it starts a cycle. When auto-dial is on, Tick arms the watcher; WatchTick then
 * ends a running cycle once the window closes.
 */
#include "engine/network_timer.h"

#include "engine/dial_up_control.h"
#include "shell/prompts.h"
#include "storage/system_option.h"

namespace {

// The time is cut down to its ten-minute slot: 10:17:42 becomes 10:10:00.
DateTime SlotOf(const DateTime& t) {
  return DateTime(t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(), t.GetMinute() / 10 * 10, 0);
}

// With no options the value stays empty, so auto-dial counts as off.
bool AutoDial(SystemOption* options) {
  std::string v;
  if (options != nullptr) options->GetSODataFromMemoryPinPoint(69, v);
  return v == "Y";
}

}  // namespace

NetworkTimer::NetworkTimer(SystemOption* options, Hooks hooks) : options_(options), hooks_(std::move(hooks)) {}

int NetworkTimer::Tick(const DateTime& now) {
  if (!now.IsValid()) return 0;
  DateTime slot = SlotOf(now);
  bool boundary;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A boundary lies in (previous tick, now]; the first tick only counts
    // on a minute divisible by ten.
    if (lastTick_.IsValid() && lastTick_ < now) {
      // Example: previous tick 10:09, now 10:11; slot 10:00 is before slot 10:10, so this is a
      // boundary.
      boundary = SlotOf(lastTick_) < slot;
    } else {
      boundary = now.GetMinute() % 10 == 0;
    }
    // A slot starts at most once: a doubled 10:10 tick, or a clock that went back, finds the slot
    // already taken.
    if (lastSlot_.IsValid() && slot <= lastSlot_) boundary = false;
    if (!lastTick_.IsValid() || lastTick_ < now) lastTick_ = now;
    if (!boundary) return 0;
    // The slot counts as used before the checks below, so a refusal there is not tried again later
    // in the same slot.
    lastSlot_ = slot;
  }
  if (!Running() || !Enabled()) return 0;
  if (hooks_.cycleRunning && hooks_.cycleRunning()) return 0;
  if (AutoDial(options_)) {
    if (InsideDialWindow(options_, now, 0) == 0) return 0;
    watcher_.store(1);
  }
  int due = hooks_.countDue ? hooks_.countDue(now) : 0;
  if (due <= 0) return 0;
  if (hooks_.startCycle) hooks_.startCycle();
  return 1;
}

int NetworkTimer::WatchTick(const DateTime& now) {
  if (watcher_.load() == 0 || !AutoDial(options_)) return 0;
  // Acts only once the window has closed and a cycle is still running.
  if (InsideDialWindow(options_, now, 0) != 0) return 0;
  if (!hooks_.cycleRunning || !hooks_.cycleRunning()) return 0;
  if (hooks_.endWindow) hooks_.endWindow();
  return 1;
}

int NetworkTimer::Start() {
  running_.store(1);
  return 1;
}

int NetworkTimer::Stop() {
  running_.store(0);
  return 1;
}

const char* NetworkTimer::ToggleText() const {
  return Running() ? "タイマーを停止する(&T)" : "タイマーを起動する(&T)";
}

void NetworkTimer::Toggle(Prompts* prompts) {
  const char* text;
  if (Running()) {
    Stop();
    text = "送受信タイマーを停止しました";
  } else {
    Start();
    text = "送受信タイマーを起動しました";
  }
  if (prompts != nullptr) prompts->MessageBox(text, "送受信タイマー", MB_OK | MB_ICONINFORMATION);
}
