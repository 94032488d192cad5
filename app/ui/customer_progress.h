// Running a customer command's long work on a worker behind the progress
// window.
//
// RunBehindProgress runs `work` on a worker thread of its own while the
// modal ProgressWindow shows what the work reports through its
// ProgressSink. The GUI thread keeps running its event loop meanwhile, so
// questions the work asks through QtPrompts are shown and answered; it never
// waits for the worker while the worker may still ask.
#pragma once

#include <QString>
#include <functional>

class ProgressSink;
class QWidget;

// Runs `work` and returns its result once it has ended. With
// `show_on_first_report` the window stays hidden until the work reports its
// first line, so the questions the work asks before it starts (a
// confirmation, a file) are not covered by it; otherwise it shows at once.
int RunBehindProgress(QWidget* parent, const QString& title, bool show_on_first_report,
                      std::function<int(ProgressSink*)> work);
