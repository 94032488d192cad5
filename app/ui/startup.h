// Start-up of the desktop: one instance per user, and the choice of the
// environment to open.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>

class QLocalServer;
class QWidget;
class EnvironmentSession;
class Prompts;
class ProgressSink;

// One running desktop per user. The first instance listens on a local
// socket; a second one finds it, asks it to come to the front and ends.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // `key` names the socket (tests use their own).
  explicit SingleInstance(const QString& key, QObject* parent = nullptr);
  // True when this is the only instance (it now holds the socket); false
  // when another one runs (it was asked to come to the front).
  bool Acquire();
  // The window to raise when a second instance starts.
  void SetWindow(QWidget* window) { window_ = window; }

 Q_SIGNALS:
  void raiseRequested();

 private:
  QString key_;
  QLocalServer* server_ = nullptr;
  QPointer<QWidget> window_;
};

// The socket key of the current user's desktop.
QString DefaultInstanceKey();

// Opens the environment to work in: the most recent one, else the next
// recent one, else what the start dialog gives (a new environment or an
// existing .env file). True when one is open; false when the user ended the
// start-up (told with "Lorwenを終了します").
bool ChooseEnvironment(EnvironmentSession& session, Prompts& prompts, ProgressSink* progress,
                       QWidget* parent);
