// A PulseAudio server of the test's own with one null sink, in a private runtime folder: real
// playback that nobody hears. The process's PULSE_SERVER points at it, so it must start before
// Qt Multimedia first looks for audio outputs.
#pragma once

#include <sys/prctl.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>

#include "support/wait_until.h"

class NullSoundServer {
 public:
  NullSoundServer() {
    const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (pulseaudio.isEmpty() || !m_dir.isValid()) return;
    const QString socket = m_dir.filePath(QStringLiteral("native"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"})
      env.insert(QLatin1String(name), m_dir.path());
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir.filePath(QStringLiteral("state")));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that aborts takes its server with it.
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start(
        pulseaudio,
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
         QStringLiteral("--system=no"), QStringLiteral("--disable-shm=yes"),
         QStringLiteral("--log-level=error"), QStringLiteral("-L"),
         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket,
         QStringLiteral("-L"),
         QStringLiteral("module-null-sink sink_name=talewick_null rate=44100")});
    if (!m_process.waitForStarted(5000)) return;
    if (!WaitUntil([&] { return QFileInfo::exists(socket); }, 15000)) return;
    m_server = QStringLiteral("unix:") + socket;
    qputenv("PULSE_SERVER", m_server.toUtf8());
  }
  ~NullSoundServer() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.terminate();
      if (!m_process.waitForFinished(5000)) m_process.kill();
    }
  }
  NullSoundServer(const NullSoundServer&) = delete;
  NullSoundServer& operator=(const NullSoundServer&) = delete;

  // "unix:<socket>", or empty when no server could be started.
  QString Server() const { return m_server; }

 private:
  QTemporaryDir m_dir;
  QProcess m_process;
  QString m_server;
};
