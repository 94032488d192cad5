#include "customer_progress.h"

#include <QLabel>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <thread>

#include "sjis.h"

CustomerProgressWindow::CustomerProgressWindow(QWidget* parent, const QString& title, bool can_stop,
                                               std::function<void()> on_stop)
    : QDialog(parent), on_stop_(std::move(on_stop)) {
  setWindowTitle(title);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  for (QLabel*& l : lines_) {
    l = new QLabel(this);
    l->setMinimumWidth(360);
    layout->addWidget(l);
  }
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 0);  // busy until the work gives a range
  layout->addWidget(bar_);
  if (can_stop) {
    stop_ = new QPushButton(QStringLiteral("中止"), this);
    layout->addWidget(stop_, 0, Qt::AlignRight);
    connect(stop_, &QPushButton::clicked, this, [this] {
      RequestStop();
      stop_->setEnabled(false);
      lines_[2]->setText(QStringLiteral("中止しています…"));
      if (on_stop_) on_stop_();
    });
  }
}

void CustomerProgressWindow::SetLine(int line, const std::string& text) {
  if (line < 0 || line > 2) return;
  QString t = FromSjis(text);
  QLabel* label = lines_[line];
  QMetaObject::invokeMethod(this, [this, label, t] {
    label->setText(t);
    if (!isVisible() && !finished_) show();
  }, Qt::QueuedConnection);
}

void CustomerProgressWindow::SetRange(int64_t low, int64_t high) {
  QMetaObject::invokeMethod(this, [this, low, high] {
    bar_->setRange(static_cast<int>(low), static_cast<int>(high));
  }, Qt::QueuedConnection);
}

void CustomerProgressWindow::SetValue(int64_t value) {
  QMetaObject::invokeMethod(this, [this, value] { bar_->setValue(static_cast<int>(value)); },
                            Qt::QueuedConnection);
}

QString CustomerProgressWindow::Line(int line) const {
  return line >= 0 && line <= 2 ? lines_[line]->text() : QString();
}

void CustomerProgressWindow::reject() {
  if (stop_ != nullptr && stop_->isEnabled()) stop_->click();
}

int RunBehindProgress(QWidget* parent, const QString& title, bool can_stop, bool show_on_first_report,
                      std::function<int(CustomerProgressWindow*)> work,
                      std::function<void()> on_stop) {
  CustomerProgressWindow window(parent, title, can_stop, std::move(on_stop));
  window.setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  int result = 0;
  std::thread worker([&window, &loop, &work, &result] {
    result = work(&window);
    // Ends the wait on the GUI thread; posted after the work has ended.
    QMetaObject::invokeMethod(&window, [&window, &loop] {
      window.MarkFinished();
      loop.quit();
    }, Qt::QueuedConnection);
  });
  if (!show_on_first_report) window.show();
  loop.exec();
  worker.join();
  window.hide();
  return result;
}
