// ProgressWindow: the progress window of long operations (three text lines,
// a bar and, when the operation can stop, a stop button), as the
// ProgressSink the shell and the services report to.
//
// Calls from the GUI thread update the window at once and repaint it (the
// open sequence runs there); calls from a worker are queued to the GUI
// thread.
#pragma once

#include <QDialog>
#include <array>

#include "shell/progress_sink.h"

class QLabel;
class QProgressBar;

class ProgressWindow : public QDialog, public ProgressSink {
  Q_OBJECT

 public:
  explicit ProgressWindow(QWidget* parent = nullptr, bool can_stop = false);

  void SetLine(int line, const std::string& text) override;
  void SetRange(int64_t low, int64_t high) override;
  void SetValue(int64_t value) override;

  QString Line(int line) const;

 private:
  template <typename Fn>
  void OnGuiThread(Fn fn);

  std::array<QLabel*, 3> lines_{};
  QProgressBar* bar_;
};
