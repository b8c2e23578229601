// The single-instance guard (singleInstance): one running instance per data folder. The instance
// holds an advisory lock on a file in the data folder for as long as it works with that folder, and
// listens on a local socket only for the hand-over of a later start, which then ends.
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
    NoAnswer,    // the running instance did not take the hand-over within kHandOverTimeoutMs,
                 // or a termination signal came while this start waited
  };

  // How long a later start waits for the running instance, connecting included; also how long
  // the running instance gives a connected start to send its hand-over.
  static constexpr int kHandOverTimeoutMs = 3000;

  // The guard of the per-user data folder: the lock file LockFilePathIn(GetDataFolderPath()) and
  // the socket DefaultServerName().
  explicit SingleInstanceGuard(QObject* parent = nullptr);
  // The guard of this lock file, listening under serverName when it runs.
  SingleInstanceGuard(const QString& lockFilePath, const QString& serverName, QObject* parent);
  // Stops listening and lets the lock go.
  ~SingleInstanceGuard() override;

  // Decides this process's role, once, on the user-interface thread before the event loop runs.
  // Every role but First means that the caller ends the process with exit code 0.
  // - The lock is free: this start is the first. It keeps the lock until the guard goes, removes
  //   a socket a crashed instance left behind, and listens (should listening fail, the lock still
  //   keeps every later start out).
  // - The running instance is working: this start hands its command line over, through the socket
  //   that instance wrote into the lock file, waiting at most kHandOverTimeoutMs.
  // - The running instance is exiting (BeginExit): this start waits for it to finish and then is
  //   the first, so that it ends with a window. A termination signal ends the wait (NoAnswer).
  Role Acquire(const QStringList& commandLine = {});

  // The running instance begins to shut down: it stops taking hand-overs, and later starts wait
  // for the lock instead. The lock is held until the guard goes.
  void BeginExit();

  // "$XDG_RUNTIME_DIR/talewick-pro-<uid>-<key>.socket" when that folder exists and the path fits
  // a socket address, else "talewick-pro-<uid>-<key>" (in the temp folder), where <key> stands
  // for the data folder.
  static QString DefaultServerName();
  // The lock file in a data folder (ending in '/').
  static QString LockFilePathIn(const QString& dataFolder);
  QString ServerName() const { return m_serverName; }

 Q_SIGNALS:
  // A later start handed over (user-interface thread, from the event loop). The command line is
  // passed on for completeness; the program ignores it.
  void NewInstanceLoad(const QStringList& commandLine);

 private:
  Role HandOver(QLocalSocket& socket, const QStringList& commandLine, int timeoutMs);
  void BecomeFirst();
  void WriteLockState(const char* phase);
  void Listen();
  void AcceptConnections();
  void StartSession(QLocalSocket* socket);
  void ReadSession();
  void EndSession();

  QString m_lockFilePath;
  int m_lockFd = -1;
  QString m_serverName;
  QLocalServer* m_server = nullptr;
  // The one connection whose hand-over is in progress; others meanwhile are told "busy".
  QPointer<QLocalSocket> m_session;
  QByteArray m_sessionData;
  QTimer m_sessionTimer;
};
