// Test doubles for the interfaces through which the shell and the engine
// reach their user and the time: ScriptedPrompts (message boxes answered
// from a script, every box recorded), RecordingProgress and FakeClock.
//
//   ScriptedPrompts prompts;
//   prompts.Script({IDYES, IDNO});          // the next two questions
//   ... code under test ...
//   EXPECT_EQ(prompts.Captions(), (std::vector<std::string>{"...", "..."}));
//
// A question with no scripted answer left takes the default button of its
// type (as an unattended run would). Any thread may call.
#pragma once

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "shell/clock.h"
#include "shell/progress_sink.h"
#include "shell/prompts.h"

class ScriptedPrompts : public Prompts {
 public:
  struct Box {
    std::string text;     // Shift-JIS, as shown
    std::string caption;  // empty for none
    unsigned type = 0;    // MB_* flags
    int answer = 0;       // what the script answered
  };

  // Answers for the next message boxes, in order (plain MB_OK boxes take
  // none: they are answered IDOK without using the script).
  void Script(std::vector<int> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.insert(answers_.end(), answers.begin(), answers.end());
  }
  // Lines for the next text prompts, file, folder and credential choices
  // (one entry each; credentials take two: ID, then password). A choice
  // with no entry left is cancelled.
  void ScriptText(std::vector<std::string> texts) {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.insert(texts_.end(), texts.begin(), texts.end());
  }
  void SetUnattended(bool unattended) { unattended_ = unattended; }

  int MessageBox(const char* text, const char* caption, unsigned type) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Box box{text ? text : "", caption ? caption : "", type, IDOK};
    if ((type & MB_TYPEMASK) != MB_OK) {
      if (!answers_.empty()) {
        box.answer = answers_.front();
        answers_.pop_front();
      } else {
        box.answer = DefaultAnswer(type);
      }
    }
    boxes_.push_back(box);
    return box.answer;
  }
  int ChooseFile(FileChoice* choice) override {
    std::string t;
    if (!NextText(&t)) return IDCANCEL;
    choice->path = t;
    return IDOK;
  }
  int PromptText(const char*, const char*, bool, std::string* answer) override {
    return NextText(answer) ? IDOK : IDCANCEL;
  }
  int ChooseFolder(const char*, const std::string&, std::string* path) override {
    return NextText(path) ? IDOK : IDCANCEL;
  }
  int PromptCredentials(const char*, const char*, std::string* id, std::string* password) override {
    std::string a, b;
    if (!NextText(&a) || !NextText(&b)) return IDCANCEL;
    *id = a;
    *password = b;
    return IDOK;
  }
  bool Unattended() const override { return unattended_; }

  // What was shown so far.
  std::vector<Box> Boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> out;
    for (const Box& b : Boxes()) out.push_back(b.caption);
    return out;
  }
  // The number of boxes with `caption`.
  int Count(const std::string& caption) const {
    auto all = Captions();
    return static_cast<int>(std::count(all.begin(), all.end(), caption));
  }
  // The last box with `caption`; an empty Box when there is none.
  Box Last(const std::string& caption) const {
    auto all = Boxes();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (it->caption == caption) return *it;
    }
    return Box();
  }
  // Scripted answers not used (a test usually expects none).
  size_t UnusedAnswers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    boxes_.clear();
    answers_.clear();
    texts_.clear();
  }

 private:
  bool NextText(std::string* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (texts_.empty()) return false;
    if (out != nullptr) *out = texts_.front();
    texts_.pop_front();
    return true;
  }

  mutable std::mutex mutex_;
  std::deque<int> answers_;
  std::deque<std::string> texts_;
  std::vector<Box> boxes_;
  std::atomic<bool> unattended_{false};
};

// Records every line, range and value.
class RecordingProgress : public ProgressSink {
 public:
  void SetLine(int line, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (line >= 0 && line < 3) lines_[line] = text;
    if (!text.empty()) history_.push_back(text);
  }
  void SetRange(int64_t low, int64_t high) override { low_ = low, high_ = high; }
  void SetValue(int64_t value) override { value_ = value; }

  // Every non-empty line text in the order shown.
  std::vector<std::string> History() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return history_;
  }
  std::string Line(int line) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return line >= 0 && line < 3 ? lines_[line] : std::string();
  }
  int64_t Value() const { return value_; }
  int64_t High() const { return high_; }

 private:
  mutable std::mutex mutex_;
  std::string lines_[3];
  std::vector<std::string> history_;
  std::atomic<int64_t> low_{0}, high_{0}, value_{0};
};

// A clock that stands still until told or until something sleeps: Sleep
// returns at once and moves the time on by the time slept.
class FakeClock : public Clock {
 public:
  explicit FakeClock(DateTime now = DateTime(2024, 4, 1, 10, 0, 0)) : now_(now) {}
  DateTime Now() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  bool Sleep(int ms, const std::atomic<int>* cancel = nullptr) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancel != nullptr && cancel->load() != 0) return false;
    // The clock has whole seconds; the milliseconds add up across sleeps.
    const long long before = slept_ms_ / 1000;
    slept_ms_ += ms;
    now_ = now_.AddSeconds(slept_ms_ / 1000 - before);
    return true;
  }
  void Set(const DateTime& now) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = now;
  }
  void Advance(long long seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = now_.AddSeconds(seconds);
  }
  // All the milliseconds slept (cut-short sleeps not counted).
  long long SleptMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slept_ms_;
  }

 private:
  mutable std::mutex mutex_;
  DateTime now_;
  long long slept_ms_ = 0;
};

// Installs a FakeClock as the program's clock for a scope.
class ScopedProgramClock {
 public:
  explicit ScopedProgramClock(Clock* clock) { SetProgramClock(clock); }
  ~ScopedProgramClock() { SetProgramClock(nullptr); }
};
