// The single-instance guard (oiMain): the first start of the program listens on a per-user local
// socket; a later start hands its command line over to it and ends.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class QLocalServer;
class QLocalSocket;

class SingleInstanceGuard : public QObject {
  Q_OBJECT
 public:
  enum class Role {
    First,       // this process is the running instance and now listens for later starts
    HandedOver,  // the running instance took this start's hand-over
    Busy,        // another start's hand-over was in progress; nothing was handed over
    NoAnswer,    // the running instance did not take the hand-over within kHandOverTimeoutMs
  };

  // How long a later start waits for the running instance, connecting included; also how long
  // the running instance gives a connected start to send its hand-over.
  static constexpr int kHandOverTimeoutMs = 3000;

  // The guard under DefaultServerName().
  explicit SingleInstanceGuard(QObject* parent = nullptr);
  SingleInstanceGuard(const QString& serverName, QObject* parent);
  ~SingleInstanceGuard() override;

  // Decides this process's role, once, on the user-interface thread before the event loop runs.
  // Every role but First means that the caller ends the process with exit code 0. A socket left
  // behind by a crashed instance (nobody listening) is removed and this start becomes the first;
  // simultaneous first starts are serialised by a lock file beside the socket. When the socket
  // cannot be created at all the program still runs, as First, unguarded. Blocks for at most
  // kHandOverTimeoutMs plus the wait for the lock file.
  Role Acquire(const QStringList& commandLine = {});

  // A name private to the user: "$XDG_RUNTIME_DIR/talewick-pro-<uid>.socket" when that folder
  // exists and the path fits a socket address, else "talewick-pro-<uid>" (in the temp folder).
  static QString DefaultServerName();
  QString ServerName() const { return m_serverName; }

 Q_SIGNALS:
  // A later start handed over (user-interface thread, from the event loop). The command line is
  // passed on for completeness; the program ignores it.
  void NewInstanceLoad(const QStringList& commandLine);

 private:
  Role HandOver(QLocalSocket& socket, const QStringList& commandLine, int timeoutMs);
  void Listen();
  void AcceptConnections();
  void StartSession(QLocalSocket* socket);
  void ReadSession();
  void EndSession();
  QString LockFilePath() const;

  QString m_serverName;
  QLocalServer* m_server = nullptr;
  // The one connection whose hand-over is in progress; others meanwhile are told "busy".
  QPointer<QLocalSocket> m_session;
  QByteArray m_sessionData;
  QTimer m_sessionTimer;
};
