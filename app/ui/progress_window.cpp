/*
 * Builds a dialog with three text labels, a progress bar and an optional stop button. Every update
 * goes through OnGuiThread: a call on the widget's own thread runs at once and repaints, and a
 * call from another thread is queued to the widget's thread. SetRange stores the real low bound
 * and span as properties on the bar, and SetValue reads them back to scale a 64-bit value into the
 * bar's capped int range.
 */
#include "progress_window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "sjis.h"

ProgressWindow::ProgressWindow(QWidget* parent, bool can_stop)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("progress"));
  setWindowTitle(QStringLiteral("Lorwen"));
  auto* layout = new QVBoxLayout(this);
  for (QLabel*& line : lines_) {
    line = new QLabel(this);
    line->setMinimumWidth(360);
    layout->addWidget(line);
  }
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 0);  // busy until a range is set
  layout->addWidget(bar_);
  if (can_stop) {
    auto* stop = new QPushButton(QStringLiteral("中止"), this);
    // The button disables itself after the first click, so this window sends at most one stop
    // request.
    connect(stop, &QPushButton::clicked, this, [this, stop] {
      RequestStop();
      stop->setEnabled(false);
    });
    layout->addWidget(stop, 0, Qt::AlignRight);
  }
}

template <typename Fn>
void ProgressWindow::OnGuiThread(Fn fn) {
  if (QThread::currentThread() == thread()) {
    fn();
    // Repainting and handling pending non-input events lets the window show progress while its own
    // thread is busy with the operation. User input stays queued until later.
    if (isVisible()) {
      repaint();
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
  } else {
    // The lambda is copied into the queued call, so the captured values outlive the caller. It
    // runs later on the widget's thread, with no repaint.
    QMetaObject::invokeMethod(this, fn, Qt::QueuedConnection);
  }
}

void ProgressWindow::SetLine(int line, const std::string& text) {
  // Indexes outside 0..2 are ignored rather than clamped.
  if (line < 0 || line > 2) return;
  const QString shown = FromSjis(text);
  OnGuiThread([this, line, shown] { lines_[static_cast<size_t>(line)]->setText(shown); });
}

void ProgressWindow::SetRange(int64_t low, int64_t high) {
  OnGuiThread([this, low, high] {
    // QProgressBar holds ints; large ranges are shown in steps.
    bar_->setRange(0, static_cast<int>(std::min<int64_t>(high - low, 1000000)));
    bar_->setProperty("low", QVariant::fromValue<qlonglong>(low));
    bar_->setProperty("span", QVariant::fromValue<qlonglong>(high - low));
  });
}

void ProgressWindow::SetValue(int64_t value) {
  OnGuiThread([this, value] {
    const qlonglong low = bar_->property("low").toLongLong();
    const qlonglong span = bar_->property("span").toLongLong();
    if (span <= 0) return;
    // A span of zero or less, as before any SetRange, leaves the bar unchanged. For example, low
    // 0, span 5,000,000, maximum 1,000,000 and value 2,500,000 give 500,000.
    bar_->setValue(static_cast<int>((value - low) * bar_->maximum() / span));
  });
}

QString ProgressWindow::Line(int line) const {
  return line >= 0 && line <= 2 ? lines_[static_cast<size_t>(line)]->text() : QString();
}
