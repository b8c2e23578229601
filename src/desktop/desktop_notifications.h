// Desktop notifications for books that finish or fail, through the freedesktop notification
// service (org.freedesktop.Notifications) on the session bus. Without a bus or without the
// service nothing is shown and nothing fails.
//
// Threads: user-interface thread only. Calls to the service do not wait for it; its answers and
// the actions the user picks arrive through the event loop.
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDBusPendingCallWatcher;

class DesktopNotifications : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kService = "org.freedesktop.Notifications";
  static constexpr const char* kPath = "/org/freedesktop/Notifications";
  static constexpr const char* kInterface = "org.freedesktop.Notifications";
  // The action keys sent with a notification.
  static constexpr const char* kPlayAction = "play";
  static constexpr const char* kOpenFolderAction = "open-folder";

  // Runs with the key of the action the user picked.
  using ActionHandler = std::function<void(const QString& action)>;

  // Uses the session bus.
  explicit DesktopNotifications(QObject* parent = nullptr);
  // Uses the given connection (tests use a private bus); a disconnected one shows nothing.
  explicit DesktopNotifications(const QDBusConnection& connection, QObject* parent = nullptr);

  // The book's title with "Finished", offering Play and Open Folder where the service shows
  // actions; onAction runs for the one the user picks.
  void NotifyFinished(const QString& title, ActionHandler onAction);
  // The book's title with the reason it failed, offering Open Folder where the service shows
  // actions.
  void NotifyFailed(const QString& title, const QString& reason, ActionHandler onAction);

 Q_SIGNALS:
  // A notification was handed to the service, which gave it this id (tests).
  void Shown(uint id);

 private Q_SLOTS:
  void OnActionInvoked(uint id, const QString& action);
  void OnNotificationClosed(uint id, uint reason);

 private:
  struct Pending {
    QString Summary;
    QString Body;
    QString Category;
    QStringList Actions;  // key, label, key, label...
    ActionHandler OnAction;
  };
  // Asks once whether the service shows actions, then sends.
  void Send(Pending notification);
  void SendNow(const Pending& notification);

  QDBusConnection m_connection;
  std::optional<bool> m_actionsShown;  // unknown until the service has answered
  bool m_askingCapabilities = false;
  QList<Pending> m_waiting;               // sent once the capabilities are known
  QHash<uint, ActionHandler> m_handlers;  // by notification id, until it closes
};
