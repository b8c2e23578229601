// A notification service of the test's own (org.freedesktop.Notifications) on a test's bus: it
// records what it is sent and can invoke an action as a user's click would.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>
#include <vector>

class RecordingNotificationService : public QDBusVirtualObject {
 public:
  struct Notification {
    uint Id = 0;
    QString AppName;
    QString Icon;
    QString Summary;
    QString Body;
    QStringList Actions;
    QVariantMap Hints;
  };

  // Registers the service's name and object on the connection; showsActions: whether it tells
  // clients it shows actions.
  RecordingNotificationService(const QDBusConnection& connection, bool showsActions)
      : m_connection(connection), m_showsActions(showsActions) {
    m_registered = m_connection.registerVirtualObject(
                       QStringLiteral("/org/freedesktop/Notifications"), this) &&
                   m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }
  ~RecordingNotificationService() override {
    m_connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    m_connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
  }
  bool Registered() const { return m_registered; }

  // The user picks an action of notification id: ActionInvoked, then the notification closes.
  void InvokeAction(uint id, const QString& key) {
    Emit(QStringLiteral("ActionInvoked"), {id, key});
    Emit(QStringLiteral("NotificationClosed"), {id, uint(2)});
  }

  std::vector<Notification> Received;

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString method = message.member();
    const QList<QVariant> args = message.arguments();
    if (method == QLatin1String("GetCapabilities")) {
      QStringList capabilities{QStringLiteral("body")};
      if (m_showsActions) capabilities.append(QStringLiteral("actions"));
      connection.send(message.createReply(QVariant(capabilities)));
    } else if (method == QLatin1String("Notify") && args.size() == 8) {
      Notification n;
      n.Id = ++m_lastId;
      n.AppName = args[0].toString();
      n.Icon = args[2].toString();
      n.Summary = args[3].toString();
      n.Body = args[4].toString();
      n.Actions = qdbus_cast<QStringList>(args[5]);
      n.Hints = qdbus_cast<QVariantMap>(args[6]);
      Received.push_back(n);
      connection.send(message.createReply(QVariant::fromValue(n.Id)));
    } else {
      connection.send(message.createErrorReply(QDBusError::UnknownMethod, method));
    }
    return true;
  }

 private:
  void Emit(const QString& name, const QList<QVariant>& arguments) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                   QStringLiteral("org.freedesktop.Notifications"), name);
    signal.setArguments(arguments);
    m_connection.send(signal);
  }

  QDBusConnection m_connection;
  bool m_showsActions;
  bool m_registered = false;
  uint m_lastId = 0;
};
