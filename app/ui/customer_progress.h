// The progress window of the customer commands and the worker behind it.
//
// RunBehindProgress runs `work` on a worker thread of its own while a modal
// progress window (three text lines, a bar, a stop button when the work can
// stop) shows what the work reports through its ProgressSink. The GUI thread
// keeps running its event loop, so questions the work asks through QtPrompts
// are shown and answered meanwhile; it never waits for the worker itself.
#pragma once

#include <QDialog>
#include <functional>

#include "shell/progress_sink.h"

class QLabel;
class QProgressBar;
class QPushButton;

class CustomerProgressWindow : public QDialog, public ProgressSink {
  Q_OBJECT

 public:
  // `can_stop`: show the stop button ("中止"); pressing it calls
  // RequestStop and `on_stop` (when given).
  CustomerProgressWindow(QWidget* parent, const QString& title, bool can_stop,
                         std::function<void()> on_stop = {});

  // ProgressSink, from any thread: forwarded to the window's thread.
  void SetLine(int line, const std::string& text) override;
  void SetRange(int64_t low, int64_t high) override;
  void SetValue(int64_t value) override;

  QString Line(int line) const;
  QPushButton* StopButton() const { return stop_; }
  void MarkFinished() { finished_ = true; }

 protected:
  void reject() override;  // Escape and the close box stop, never just hide

 private:
  QLabel* lines_[3];
  QProgressBar* bar_;
  QPushButton* stop_ = nullptr;
  std::function<void()> on_stop_;
  bool finished_ = false;
};

// Runs `work` behind a progress window titled `title` and returns its
// result once it has ended. With `show_on_first_report` the window stays
// hidden until the work reports its first line (so questions the work asks
// before it starts are not covered by it); otherwise it shows at once.
int RunBehindProgress(QWidget* parent, const QString& title, bool can_stop, bool show_on_first_report,
                      std::function<int(CustomerProgressWindow*)> work,
                      std::function<void()> on_stop = {});
