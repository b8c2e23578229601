// The joint progress on the launcher entry: the Update signal as a dock receives it, on a private
// session bus started by the test.
#include "download/launcher_entry.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariantMap>
#include <optional>

#include "download_engine_harness.h"

namespace {

// Starts a dbus-daemon on a socket in a temporary directory and opens two connections to it, one
// sending for the application and one listening as a dock. OverallProgress turns download steps
// into values, LauncherEntryProgress sends them as Update signals, and UpdateReceiver collects
// them until one with a hidden bar arrives. Two more tests use a launcher that has no bus to
// reach: its calls must still return, and progress is still counted.
class UpdateReceiver : public QObject {
  Q_OBJECT

 public:
  struct Update {
    QString AppUri;
    QVariantMap Properties;
  };
  std::vector<Update> Updates;

 public Q_SLOTS:
  void OnUpdate(const QString& appUri, const QVariantMap& properties) {
    Updates.push_back({appUri, properties});
  }
};

class PrivateBus {
 public:
  // Any failure on the way leaves the address empty, which the test takes as a reason to skip.
  PrivateBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || !m_dir.isValid()) return;
    // Without forking, the daemon stays the direct child that the destructor can terminate. It
    // prints its address to standard output, where it is read below.
    m_process.start(
        daemon,
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
         QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus")),
         QStringLiteral("--print-address=1")});
    if (!m_process.waitForStarted(5000)) return;
    // The address may arrive in pieces, so this waits for a whole line and gives up after 5
    // seconds without data or when the process ends.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
    }
    m_address = QString::fromUtf8(m_process.readLine().trimmed());
  }
  ~PrivateBus() {
    // These names must match the ones the test connects with. The connections are closed before
    // their daemon is stopped.
    QDBusConnection::disconnectFromBus(QStringLiteral("display"));
    QDBusConnection::disconnectFromBus(QStringLiteral("dock"));
    if (m_process.state() != QProcess::NotRunning) {
      m_process.terminate();
      if (!m_process.waitForFinished(5000)) m_process.kill();
    }
  }
  QString Address() const { return m_address; }

 private:
  // Declared before the process, so the directory holding the socket is removed after the process
  // object is gone.
  QTemporaryDir m_dir;
  QProcess m_process;
  QString m_address;
};

TEST(LauncherEntryTest, SendsUpdateSignalsOnTheSessionBus) {
  PrivateBus bus;
  if (bus.Address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
  QDBusConnection display = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("display"));
  QDBusConnection dock = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("dock"));
  ASSERT_TRUE(display.isConnected());
  ASSERT_TRUE(dock.isConnected());
  UpdateReceiver receiver;
  // Empty service and path match any sender and object, leaving the interface and signal name to
  // select.
  ASSERT_TRUE(
      dock.connect(QString(), QString(), QString::fromLatin1(LauncherEntryProgress::kInterface),
                   QStringLiteral("Update"), &receiver, SLOT(OnUpdate(QString, QVariantMap))));

  LauncherEntryProgress launcher(display);
  OverallProgress progress(&launcher);
  progress.NewDownloadStep(1, 100);
  progress.NewDownloadStep(2, 300);
  // 50 of 400 bytes is 0.125. The next step makes it 650 of 400, which has to be sent as 1.0.
  progress.DataReceivedStep(50);
  progress.DataReceivedStep(600);  // more than the size: a full bar
  progress.WindowClosedStep(2, 650, 400);
  progress.WindowClosedStep(1, 0, 0);

  // Signals arrive asynchronously, so the hidden bar, sent last, serves as the end mark.
  ASSERT_TRUE(WaitFor(
      [&] {
        return !receiver.Updates.empty() &&
               !receiver.Updates.back()
                    .Properties.value(QStringLiteral("progress-visible"))
                    .toBool();
      },
      10000));
  std::vector<std::pair<double, bool>> seen;
  for (const auto& u : receiver.Updates) {
    EXPECT_EQ(u.AppUri, QStringLiteral("application://talewick-pro.desktop"));
    seen.emplace_back(u.Properties.value(QStringLiteral("progress")).toDouble(),
                      u.Properties.value(QStringLiteral("progress-visible")).toBool());
  }
  // A lower bound, because closing the first window may send one more visible update. The
  // fractions compared below are exact in binary.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front(), std::make_pair(0.0, true));
  EXPECT_TRUE(std::find(seen.begin(), seen.end(), std::make_pair(0.125, true)) != seen.end());
  EXPECT_TRUE(std::find(seen.begin(), seen.end(), std::make_pair(1.0, true)) != seen.end());
  EXPECT_FALSE(seen.back().second);
}

TEST(LauncherEntryTest, WithoutABusDoesNothing) {
  LauncherEntryProgress launcher(QDBusConnection(QStringLiteral("no-such-connection")));
  OverallProgress progress(&launcher);
  progress.NewDownloadStep(1, 100);
  progress.DataReceivedStep(50);
  EXPECT_EQ(progress.ProgressValue(), 500);
}

TEST(LauncherEntryTest, NoSessionBusInTheEnvironment) {
  const QByteArray old = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talewick-test-bus");
  {
    // The inner block destroys the launcher before the environment is restored.
    LauncherEntryProgress launcher;
    launcher.ShowProgress(true, fstpsNormal, 10, 1000);
  }
  // A null value means the variable was not set, which differs from set but empty.
  if (old.isNull())
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  else
    qputenv("DBUS_SESSION_BUS_ADDRESS", old);
}

}  // namespace

#include "launcher_entry_test.moc"
