// Drives the modal dialogs a window or a prompt opens: `WhenModal` runs its
// callback on the GUI thread as soon as a modal widget of the given type is
// active (polled from the event loop that exec() runs), so a test can read the
// dialog and press its buttons the way a user would.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include <gtest/gtest.h>

template <typename Dialog>
void WhenModal(std::function<void(Dialog*)> act, QWidget* skip = nullptr) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act, skip] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog == skip || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(dialog);
  });
  timer->start();
}

#include <QRegularExpression>

// A button text as read aloud: without its mnemonic ("はい(&Y)" -> "はい",
// "閉じる(&C)" -> "閉じる", "&OK" -> "OK").
inline QString PlainButtonText(QString text) {
  text.remove(QRegularExpression(QStringLiteral("\\(&.\\)$")));
  text.remove(QLatin1Char('&'));
  return text;
}

// The push button of `widget` whose plain text is `text`; fails the test
// when there is none.
inline QPushButton* ButtonNamed(QWidget* widget, const QString& text) {
  for (QPushButton* b : widget->findChildren<QPushButton*>()) {
    if (PlainButtonText(b->text()) == text) return b;
  }
  ADD_FAILURE() << "no button " << text.toStdString();
  static QPushButton dummy;
  return &dummy;
}
