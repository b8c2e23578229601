// A private D-Bus session bus for one test: a dbus-daemon of its own in a temporary folder,
// stopped when the object goes. Tests that need it link Qt DBus.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

class PrivateBus {
 public:
  // connectionNames: the names of the connections the test opens, closed before the daemon stops.
  explicit PrivateBus(QStringList connectionNames) : m_connectionNames(std::move(connectionNames)) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || !m_dir.isValid()) return;
    m_process.start(
        daemon,
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
         QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus")),
         QStringLiteral("--print-address=1")});
    if (!m_process.waitForStarted(5000)) return;
    while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
    }
    m_address = QString::fromUtf8(m_process.readLine().trimmed());
  }
  ~PrivateBus() {
    for (const QString& name : std::as_const(m_connectionNames))
      QDBusConnection::disconnectFromBus(name);
    if (m_process.state() != QProcess::NotRunning) {
      m_process.terminate();
      if (!m_process.waitForFinished(5000)) m_process.kill();
    }
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when no daemon could be started.
  QString Address() const { return m_address; }
  // Connects under one of the names given at construction.
  QDBusConnection Connect(const QString& name) const {
    return QDBusConnection::connectToBus(m_address, name);
  }

 private:
  QStringList m_connectionNames;
  QTemporaryDir m_dir;
  QProcess m_process;
  QString m_address;
};
