// Desktop notifications of finished and failed books, against a notification service of the
// test's own on a private session bus.
#include "desktop/desktop_notifications.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "support/notification_service.h"
#include "support/private_bus.h"

namespace {

// An upper limit, not a delay: the waits return as soon as their condition holds. Checks that
// nothing arrives use shorter times of their own, because those always run in full.
constexpr int kWaitMs = 10000;

// Gives each test a bus of its own with two connections to it: the program's side sends the
// notifications, the desktop's side hosts the service that receives them. Keeping them apart makes
// the messages really cross the bus.
class DesktopNotificationsTest : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so the tests can rely on
  // both connections being up.
  void SetUp() override {
    if (bus.Address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
    program = bus.Connect(QStringLiteral("program"));
    desktop = bus.Connect(QStringLiteral("desktop"));
    ASSERT_TRUE(program.isConnected());
    ASSERT_TRUE(desktop.isConnected());
  }

  // Declared before the connections, so it is built first and destroyed last.
  PrivateBus bus{{QStringLiteral("program"), QStringLiteral("desktop")}};
  // QDBusConnection has no default constructor, so both members start out unconnected and SetUp
  // assigns the real connections.
  QDBusConnection program{QString()};
  QDBusConnection desktop{QString()};
};

// Follows one notification from sending to the chosen action, then checks that its handler no
// longer reacts after that.
TEST_F(DesktopNotificationsTest, AFinishedBookOffersPlayAndOpenFolder) {
  RecordingNotificationService service(desktop, /*showsActions=*/true);
  ASSERT_TRUE(service.Registered());
  DesktopNotifications notifications(program);
  // The spy has to exist before the notification is sent, or it could miss the signal.
  QSignalSpy shownSpy(&notifications, &DesktopNotifications::Shown);
  QStringList picked;
  notifications.NotifyFinished(QStringLiteral("Moby Dick"),
                               [&picked](const QString& action) { picked.append(action); });
  // The wait runs the event loop, which the service needs in order to receive the call. It is
  // asserted because the next line reads the first entry.
  ASSERT_TRUE(QTest::qWaitFor([&] { return service.Received.size() == 1; }, kWaitMs));
  // A reference into the service's list. It is last used before the second notification is sent;
  // do not use it after that, as a growing list may move its entries.
  const auto& shown = service.Received[0];
  EXPECT_EQ(shown.AppName, QStringLiteral("Talewick Pro"));
  EXPECT_EQ(shown.Icon, QStringLiteral("talewick-pro"));
  EXPECT_EQ(shown.Summary, QStringLiteral("Moby Dick"));
  EXPECT_EQ(shown.Body, QStringLiteral("Finished"));
  // A flat list of pairs, each a key followed by its label. The key is what comes back to the
  // handler when the user picks the action.
  EXPECT_EQ(shown.Actions,
            (QStringList{QStringLiteral("play"), QStringLiteral("Play"),
                         QStringLiteral("open-folder"), QStringLiteral("Open Folder")}));
  EXPECT_EQ(shown.Hints.value(QStringLiteral("desktop-entry")).toString(),
            QStringLiteral("talewick-pro"));
  EXPECT_EQ(shown.Hints.value(QStringLiteral("category")).toString(),
            QStringLiteral("transfer.complete"));

  // The handler is known once the service has answered with the id.
  ASSERT_TRUE(shownSpy.count() == 1 || shownSpy.wait(kWaitMs));
  service.InvokeAction(shown.Id, QStringLiteral("play"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !picked.isEmpty(); }, kWaitMs));
  EXPECT_EQ(picked, QStringList{QStringLiteral("play")});

  // Once closed, a late action of that id (or an action of someone else's notification) is
  // not ours.
  service.InvokeAction(shown.Id, QStringLiteral("open-folder"));
  service.InvokeAction(shown.Id + 100, QStringLiteral("open-folder"));
  // A later notification's action, sent after those two on the same connection, arrives after
  // them: once it has, they have come and gone.
  QStringList sentinel;
  notifications.NotifyFinished(QStringLiteral("Sentinel"),
                               [&sentinel](const QString& action) { sentinel.append(action); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return service.Received.size() == 2; }, kWaitMs));
  // The count is looked at first because the signal may already have come during the wait before;
  // wait() only notices a new one and would then run into its time limit.
  ASSERT_TRUE(shownSpy.count() == 2 || shownSpy.wait(kWaitMs));
  // Picks the action that the first book was also sent late, so a mix-up of the ids would show in
  // one of the two lists.
  service.InvokeAction(service.Received[1].Id, QStringLiteral("open-folder"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sentinel.isEmpty(); }, kWaitMs));
  EXPECT_EQ(sentinel, QStringList{QStringLiteral("open-folder")});
  EXPECT_EQ(picked, QStringList{QStringLiteral("play")});
}

// A failed book has nothing to play, so only the folder is offered. The error text takes the place
// of "Finished" in the body, and the category tells the desktop that the transfer failed.
TEST_F(DesktopNotificationsTest, AFailedBookSaysWhyAndOffersTheFolder) {
  RecordingNotificationService service(desktop, /*showsActions=*/true);
  ASSERT_TRUE(service.Registered());
  DesktopNotifications notifications(program);
  QSignalSpy shownSpy(&notifications, &DesktopNotifications::Shown);
  QStringList picked;
  notifications.NotifyFailed(QStringLiteral("Moby Dick"),
                             QStringLiteral("HTTP error 404 Not Found"),
                             [&picked](const QString& action) { picked.append(action); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return service.Received.size() == 1; }, kWaitMs));
  EXPECT_EQ(service.Received[0].Summary, QStringLiteral("Moby Dick"));
  EXPECT_EQ(service.Received[0].Body, QStringLiteral("HTTP error 404 Not Found"));
  EXPECT_EQ(service.Received[0].Actions,
            (QStringList{QStringLiteral("open-folder"), QStringLiteral("Open Folder")}));
  EXPECT_EQ(service.Received[0].Hints.value(QStringLiteral("category")).toString(),
            QStringLiteral("transfer.error"));
  ASSERT_TRUE(shownSpy.count() == 1 || shownSpy.wait(kWaitMs));
  service.InvokeAction(service.Received[0].Id, QStringLiteral("open-folder"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !picked.isEmpty(); }, kWaitMs));
  EXPECT_EQ(picked, QStringList{QStringLiteral("open-folder")});
}

// Handlers are passed, yet no action may be sent to a service that does not show them. Two
// notifications in a row check that this holds beyond the first and that their order is kept.
TEST_F(DesktopNotificationsTest, AServiceWithoutActionsGetsNone) {
  RecordingNotificationService service(desktop, /*showsActions=*/false);
  ASSERT_TRUE(service.Registered());
  DesktopNotifications notifications(program);
  notifications.NotifyFinished(QStringLiteral("One"), [](const QString&) {});
  notifications.NotifyFinished(QStringLiteral("Two"), [](const QString&) {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return service.Received.size() == 2; }, kWaitMs));
  EXPECT_EQ(service.Received[0].Summary, QStringLiteral("One"));
  EXPECT_EQ(service.Received[1].Summary, QStringLiteral("Two"));
  EXPECT_TRUE(service.Received[0].Actions.isEmpty());
  EXPECT_TRUE(service.Received[1].Actions.isEmpty());
}

TEST_F(DesktopNotificationsTest, NoServiceShowsNothingUntilOneComes) {
  DesktopNotifications notifications(program);
  QSignalSpy shownSpy(&notifications, &DesktopNotifications::Shown);
  notifications.NotifyFinished(QStringLiteral("Nobody listens"), [](const QString&) {});
  // Runs the full half second, since the signal must not come: without a service there is no id to
  // report.
  EXPECT_FALSE(shownSpy.wait(500));

  // The service arrives after the notifications object was made and used, so a missing service at
  // the start must not switch it off for good.
  RecordingNotificationService service(desktop, /*showsActions=*/true);
  ASSERT_TRUE(service.Registered());
  notifications.NotifyFinished(QStringLiteral("Heard"), [](const QString&) {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return service.Received.size() == 1; }, kWaitMs));
  // The earlier notification is dropped, not kept for later: otherwise "Nobody listens" could turn
  // up in this list.
  EXPECT_EQ(service.Received[0].Summary, QStringLiteral("Heard"));
}

// Does not use the fixture, so it also runs where dbus-daemon is missing. The connection name was
// never connected, and both calls must simply return.
TEST(DesktopNotificationsNoBusTest, WithoutABusNothingHappens) {
  DesktopNotifications notifications(QDBusConnection(QStringLiteral("no-such-connection")));
  QSignalSpy shownSpy(&notifications, &DesktopNotifications::Shown);
  notifications.NotifyFinished(QStringLiteral("Title"), [](const QString&) {});
  // A null handler is accepted here as well.
  notifications.NotifyFailed(QStringLiteral("Title"), QStringLiteral("Error"), nullptr);
  // One wait covers both calls above, since either of them would raise the same signal.
  EXPECT_FALSE(shownSpy.wait(200));
}

}  // namespace
