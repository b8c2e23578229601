// The joint progress on the launcher entry: the Update signal as a dock receives it, on a private
// session bus started by the test.
#include "desktop/launcher_entry.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <optional>

#include "engine/download_engine_harness.h"
#include "support/private_bus.h"

namespace {

// Sends launcher-entry progress over a private bus and checks what a dock would receive. The
// "display" connection sends, "dock" receives, and the receiver's slot keeps the signals in
// arrival order. Delivery is asynchronous, so a test connects the slot before sending and waits
// before it looks at the list. The first test drives the progress through two whole downloads; the
// second proves silence by sending one known signal last.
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

TEST(LauncherEntryTest, SendsUpdateSignalsOnTheSessionBus) {
  PrivateBus bus({QStringLiteral("display"), QStringLiteral("dock")});
  if (bus.Address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
  QDBusConnection display = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("display"));
  QDBusConnection dock = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("dock"));
  ASSERT_TRUE(display.isConnected());
  ASSERT_TRUE(dock.isConnected());
  UpdateReceiver receiver;
  // The empty service and path match any sender and object, so the interface and signal name do
  // the selecting. The slot is named by a string, which must match the signature of OnUpdate or
  // connect returns false.
  ASSERT_TRUE(
      dock.connect(QString(), QString(), QString::fromLatin1(LauncherEntryProgress::kInterface),
                   QStringLiteral("Update"), &receiver, SLOT(OnUpdate(QString, QVariantMap))));

  LauncherEntryProgress launcher(display);
  OverallProgress progress(&launcher);
  progress.NewDownloadStep(1, 100);
  progress.NewDownloadStep(2, 300);
  // The two sizes add up to 400, so these 50 bytes give 50 / 400 = 0.125; the 600 that follow make
  // 650, which is held at 1.0.
  progress.DataReceivedStep(50);
  progress.DataReceivedStep(600);  // more than the size: a full bar
  progress.WindowClosedStep(2, 650, 400);
  progress.WindowClosedStep(1, 0, 0);

  // Waits for the hidden state, not for a number of signals; the empty check must come first
  // because back() needs an element.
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
  // Four is the least that can hold 0.0, 0.125, 1.0 and the final hidden update; further ones are
  // allowed.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front(), std::make_pair(0.0, true));
  EXPECT_TRUE(std::find(seen.begin(), seen.end(), std::make_pair(0.125, true)) != seen.end());
  EXPECT_TRUE(std::find(seen.begin(), seen.end(), std::make_pair(1.0, true)) != seen.end());
  EXPECT_FALSE(seen.back().second);
}

// Launchers without a bus (a connection that never connected, a session bus address that leads
// nowhere) send nothing and keep the progress going; a dock on the bus hears only the launcher
// that has one, whose update, sent last, shows that nothing came before it.
TEST(LauncherEntryTest, WithoutABusNothingIsSent) {
  PrivateBus bus({QStringLiteral("display"), QStringLiteral("dock")});
  if (bus.Address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
  QDBusConnection display = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("display"));
  QDBusConnection dock = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("dock"));
  ASSERT_TRUE(display.isConnected());
  ASSERT_TRUE(dock.isConnected());
  UpdateReceiver receiver;
  ASSERT_TRUE(
      dock.connect(QString(), QString(), QString::fromLatin1(LauncherEntryProgress::kInterface),
                   QStringLiteral("Update"), &receiver, SLOT(OnUpdate(QString, QVariantMap))));

  {
    // No connection was registered under this name, so the object stays unconnected.
    LauncherEntryProgress unconnected(QDBusConnection(QStringLiteral("no-such-connection")));
    OverallProgress progress(&unconnected);
    progress.NewDownloadStep(1, 100);
    progress.DataReceivedStep(50);
    // 50 of 100 bytes is 500, so the value counts in thousandths.
    EXPECT_EQ(progress.ProgressValue(), 500);
  }
  {
    const QByteArray old = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talewick-test-bus");
    {
      LauncherEntryProgress noSessionBus;
      noSessionBus.ShowProgress(true, fstpsNormal, 10, 1000);
    }
    // A null array means the variable was not set, so it is removed again rather than left set to
    // an empty text.
    if (old.isNull())
      qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
      qputenv("DBUS_SESSION_BUS_ADDRESS", old);
  }

  LauncherEntryProgress sentinel(display, QStringLiteral("application://sentinel.desktop"));
  sentinel.ShowProgress(true, fstpsNormal, 1, 4);
  ASSERT_TRUE(WaitFor([&] { return !receiver.Updates.empty(); }, 10000));
  ASSERT_EQ(receiver.Updates.size(), 1u);
  EXPECT_EQ(receiver.Updates[0].AppUri, QStringLiteral("application://sentinel.desktop"));
  EXPECT_EQ(receiver.Updates[0].Properties.value(QStringLiteral("progress")).toDouble(), 0.25);
}

}  // namespace

#include "launcher_entry_test.moc"
