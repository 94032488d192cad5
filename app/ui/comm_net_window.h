// The send/receive window ("Lorwen メール送受信状況") and the status sink
// that feeds it.
//
// The cycle worker reports to QtCommStatusSink from its own thread; every
// call becomes a queued signal, so the window is only ever touched on the GUI
// thread and the worker never waits for a repaint. The window shows the
// phase line, the status line ("[ID: %d] %s" while a known mail is being
// sent), a progress bar scaled to 0..32767, the counts of received mails by
// category and a cancel button.
#pragma once

#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <string>

#include "engine/comm_status_sink.h"

// The phase line for a phase and the counts; "未定義の動作です" for an
// unknown phase.
QString PhaseLine(int phase, int processed, int total);
// The status line: "[ID: %d] %s" in the sending phase with a known mail ID,
// else the text itself.
QString StatusLine(int phase, int mail_id, const QString& text);

class QtCommStatusSink : public QObject, public CommStatusSink {
  Q_OBJECT

 public:
  using QObject::QObject;

  void CycleStart() override { Q_EMIT cycleStarted(); }
  void CycleEnd() override { Q_EMIT cycleEnded(); }
  void StatusText(const std::string& text) override;
  void Total(int count) override { Q_EMIT total(count); }
  void Processed(int count) override { Q_EMIT processed(count); }
  void Phase(int phase) override { Q_EMIT phaseChanged(phase); }
  void Category(int category) override { Q_EMIT categoryCounted(category); }
  void MailId(int id) override { Q_EMIT mailId(id); }

 Q_SIGNALS:
  void cycleStarted();
  void cycleEnded();
  void statusText(const QString& text);
  void total(int count);
  void processed(int count);
  void phaseChanged(int phase);
  void categoryCounted(int category);
  void mailId(int id);
};

class CommNetWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CommNetWindow(QWidget* parent = nullptr);

  // Connects the sink's signals (queued) to this window.
  void Attach(QtCommStatusSink* sink);
  // Back to the start of a cycle: counts 0, phase 10, mail ID -1.
  void Reset();

  QString PhaseText() const { return phase_line_->text(); }
  QString StatusTextShown() const { return status_line_->text(); }
  int Count(int category) const;
  QString CountText(int category) const;
  int BarValue() const { return bar_->value(); }
  QPushButton* CancelButton() const { return cancel_; }

 Q_SIGNALS:
  // The user pressed cancel (or closed the window) while a cycle ran.
  void cancelRequested();

 public Q_SLOTS:
  void OnStatusText(const QString& text);
  void OnTotal(int count);
  void OnProcessed(int count);
  void OnPhase(int phase);
  void OnCategory(int category);
  void OnMailId(int id);
  void OnCycleEnd();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Redraw();

  int phase_ = PHASE_IDLE;
  int total_ = 0;
  int processed_ = 0;
  int mail_id_ = -1;
  double scale_ = 1.0;
  bool running_ = false;
  QString status_;
  std::array<int, 5> counts_{};
  QLabel* phase_line_;
  QLabel* status_line_;
  QProgressBar* bar_;
  std::array<QLabel*, 5> count_labels_{};
  QPushButton* cancel_;
};
