// ProgressSink: where a long operation (import, export, backup, restore,
// extraction, repair, loading) shows how far it is and learns that the user
// wants it stopped.
//
// The progress window of the desktop has three text lines, a bar with a range
// and a stop button; the command line prints to stderr when it is a terminal;
// tests record. Texts are Shift-JIS. Any thread may call; the operation runs
// on a worker and the sink forwards to its window itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // Line 0, 1 or 2 of the window shows `text`.
  virtual void SetLine(int line, const std::string& text) { (void)line, (void)text; }
  virtual void SetRange(int64_t low, int64_t high) { (void)low, (void)high; }
  virtual void SetValue(int64_t value) { (void)value; }
  // True once the user asked to stop; the operation ends at its next step.
  virtual bool StopRequested() const { return stop_.load(); }
  void RequestStop() { stop_.store(true); }

 private:
  std::atomic<bool> stop_{false};
};
