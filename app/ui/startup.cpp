/*
 * Keeps one running copy per user and picks the environment to open at start.
 * SingleInstance::Acquire either hands the start over to a running copy through a local socket or
 * becomes the listener itself, so later starts can bring its window forward. ChooseEnvironment
 * first tries the most recently used environment, then asks the user to create or open one, until
 * an open succeeds or the user gives up.
 */
#include "startup.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>
#include <set>
#include <unistd.h>

#include "environment_dialogs.h"
#include "shell/environment_session.h"
#include "shell/program_ini.h"
#include "shell/prompts.h"
#include "sjis.h"

// The user id makes the key per user, so two users on one machine each get their own
// single-instance guard.
QString DefaultInstanceKey() { return QStringLiteral("lorwen-kestrel-%1").arg(getuid()); }

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent), key_(key) {}

bool SingleInstance::Acquire() {
  QLocalSocket probe;
  probe.connectToServer(key_);
  // A listener that answers within one second means a copy already runs: it is sent "raise\n" and
  // this start returns false. The running copy raises its window on the connection itself.
  if (probe.waitForConnected(1000)) {
    probe.write("raise\n");
    probe.waitForBytesWritten(1000);
    probe.disconnectFromServer();
    return false;
  }
  // Nobody answers: a socket file left by a crashed instance is removed.
  QLocalServer::removeServer(key_);
  server_ = new QLocalServer(this);
  // UserAccessOption limits the socket to the same user, matching the per-user key.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // If listening fails, the program still starts, only without the single-instance guard.
  if (!server_->listen(key_)) return true;  // no socket: run without the guard
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      // Each peer is deleted once it disconnects; the handler only needs the connection to happen.
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      if (window_) {
        window_->showNormal();
        window_->raise();
        window_->activateWindow();
      }
      Q_EMIT raiseRequested();
    }
  });
  return true;
}

namespace {

// ToSjis drops characters CP932 cannot hold; the callers pass only the program's own literals
// here.
int Tell(Prompts& prompts, const QString& text, const QString& caption, unsigned type) {
  return prompts.MessageBox(ToSjis(text).c_str(), ToSjis(caption).c_str(), type);
}

void TellEnd(Prompts& prompts) {
  Tell(prompts, QStringLiteral("Lorwenを終了します"), QStringLiteral("終了"), MB_OK | MB_ICONINFORMATION);
}

}  // namespace

bool ChooseEnvironment(EnvironmentSession& session, Prompts& prompts, ProgressSink* progress,
                       QWidget* parent) {
  ProgramIni& ini = session.GetProgramIni();
  std::set<std::string> tried;
  for (;;) {
    ini.LoadRecentList();
    std::string marker = ini.MostRecent();
    // An empty recent list, or a marker that already failed during this call, sends the user to
    // the start dialog instead.
    if (marker.empty() || tried.count(marker) != 0) {
      StartDialog start(parent);
      if (start.exec() != QDialog::Accepted) {
        TellEnd(prompts);
        return false;
      }
      if (start.Choice() == StartDialog::kNew) {
        NewEnvironmentDialog dialog(prompts, &session, parent);
        if (dialog.exec() != QDialog::Accepted) {
          TellEnd(prompts);
          return false;
        }
        marker = dialog.MarkerPath();
      } else {
        FileChoice choice;
        choice.title = ToSjis(QStringLiteral("環境ファイルを開く"));
        choice.filter = ToSjis(QStringLiteral("環境ファイル(*.env)|*.env|"));
        choice.defaultExtension = "env";
        if (prompts.ChooseFile(&choice) != IDOK) {
          TellEnd(prompts);
          return false;
        }
        marker = choice.path;
      }
    }
    // Remembering the marker keeps a recent environment that will not open from being tried again
    // in an endless loop; the next round asks the user.
    tried.insert(marker);
    // A failed open has been told and dropped from the recent list; one held
    // by another process stays there but is not tried again now.
    if (session.Open(marker, progress) == 1) return true;
  }
}
