#include "customer_progress.h"

#include <QEventLoop>
#include <QMetaObject>
#include <atomic>
#include <thread>

#include "progress_window.h"

namespace {

// Passes the work's reports on to the window and shows the window with the
// first line reported.
class ShowingSink : public ProgressSink {
 public:
  explicit ShowingSink(ProgressWindow& window) : window_(window) {}
  void SetLine(int line, const std::string& text) override {
    window_.SetLine(line, text);
    if (!shown_.exchange(true)) {
      QMetaObject::invokeMethod(&window_, [w = &window_] { w->show(); }, Qt::QueuedConnection);
    }
  }
  void SetRange(int64_t low, int64_t high) override { window_.SetRange(low, high); }
  void SetValue(int64_t value) override { window_.SetValue(value); }
  bool StopRequested() const override { return window_.StopRequested(); }

 private:
  ProgressWindow& window_;
  std::atomic<bool> shown_{false};
};

}  // namespace

int RunBehindProgress(QWidget* parent, const QString& title, bool show_on_first_report,
                      std::function<int(ProgressSink*)> work) {
  ProgressWindow window(parent);
  window.setWindowTitle(title);
  window.setWindowModality(Qt::ApplicationModal);
  ShowingSink sink(window);
  QEventLoop loop;
  int result = 0;
  std::thread worker([&] {
    result = work(&sink);
    // Ends the wait on the GUI thread; posted after the work has ended, and
    // delivered before any show the work posted earlier is undone.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  if (!show_on_first_report) window.show();
  loop.exec();
  worker.join();
  window.hide();
  return result;
}
