// Desktop notifications over D-Bus.
#include "desktop/desktop_notifications.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <utility>

namespace {

// Sends a book's outcome to the notification service with asynchronous D-Bus calls and brings the
// picked action back to the caller's handler. Notifications wait in m_waiting until
// GetCapabilities is answered; the answer, kept in m_actionsShown, decides whether buttons are
// sent, and later notifications go out directly. The id in the answer to Notify becomes the
// handler's key in m_handlers, where OnActionInvoked looks it up and OnNotificationClosed removes
// it.
const char* const kContext = "DesktopNotifications";
// The macro only marks the text for the translation tools; Tr looks it up at each use. The context
// named here must equal kContext, or the lookup finds no translation.
const char* const kFinished = QT_TRANSLATE_NOOP("DesktopNotifications", "Finished");
const char* const kPlay = QT_TRANSLATE_NOOP("DesktopNotifications", "Play");
const char* const kOpenFolder = QT_TRANSLATE_NOOP("DesktopNotifications", "Open Folder");
const char* const kApplicationName = QT_TRANSLATE_NOOP("DesktopNotifications", "Talewick Pro");

QString Tr(const char* text) { return QCoreApplication::translate(kContext, text); }

QDBusMessage ServiceCall(const char* method) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(DesktopNotifications::kService),
                                        QString::fromLatin1(DesktopNotifications::kPath),
                                        QString::fromLatin1(DesktopNotifications::kInterface),
                                        QString::fromLatin1(method));
}

}  // namespace

DesktopNotifications::DesktopNotifications(QObject* parent)
    : DesktopNotifications(QDBusConnection::sessionBus(), parent) {}

DesktopNotifications::DesktopNotifications(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), m_connection(connection) {
  if (!m_connection.isConnected()) return;
  const QString service = QString::fromLatin1(kService);
  const QString path = QString::fromLatin1(kPath);
  const QString interface = QString::fromLatin1(kInterface);
  // Connected by name at run time: the slot's argument types must match the signal's, and a
  // mismatch is no compile error, the slot just never runs.
  m_connection.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                       SLOT(OnActionInvoked(uint, QString)));
  m_connection.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                       SLOT(OnNotificationClosed(uint, uint)));
}

void DesktopNotifications::NotifyFinished(const QString& title, ActionHandler onAction) {
  // Only the labels are translated. The keys come back through OnActionInvoked and have to stay
  // the constants the handler compares.
  Send({.Summary = title,
        .Body = Tr(kFinished),
        .Category = QStringLiteral("transfer.complete"),
        .Actions = {QString::fromLatin1(kPlayAction), Tr(kPlay),
                    QString::fromLatin1(kOpenFolderAction), Tr(kOpenFolder)},
        .OnAction = std::move(onAction)});
}

void DesktopNotifications::NotifyFailed(const QString& title, const QString& reason,
                                        ActionHandler onAction) {
  Send({.Summary = title,
        .Body = reason,
        .Category = QStringLiteral("transfer.error"),
        .Actions = {QString::fromLatin1(kOpenFolderAction), Tr(kOpenFolder)},
        .OnAction = std::move(onAction)});
}

void DesktopNotifications::Send(Pending notification) {
  if (!m_connection.isConnected()) return;
  // Tests whether the answer is known, not what it is: a service without actions also takes this
  // path.
  if (m_actionsShown) {
    SendNow(notification);
    return;
  }
  m_waiting.append(std::move(notification));
  // One question at a time: if three books finish before the answer, one call is made and three
  // notifications wait.
  if (m_askingCapabilities) return;
  m_askingCapabilities = true;
  auto* watcher =
      new QDBusPendingCallWatcher(m_connection.asyncCall(ServiceCall("GetCapabilities")), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    m_askingCapabilities = false;
    const QDBusPendingReply<QStringList> reply = *call;
    // No service: nothing is shown now; a later book asks again.
    if (reply.isError()) {
      m_waiting.clear();
      return;
    }
    // Must be set before the loop below, because SendNow dereferences it.
    m_actionsShown = reply.value().contains(QStringLiteral("actions"));
    const QList<Pending> waiting = std::exchange(m_waiting, {});
    for (const Pending& notification : waiting) SendNow(notification);
  });
}

void DesktopNotifications::SendNow(const Pending& notification) {
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("talewick-pro"));
  hints.insert(QStringLiteral("category"), notification.Category);
  QDBusMessage call = ServiceCall("Notify");
  // The order and the exact types form the signature of Notify, hence the explicit uint and int.
  // The 0 replaces no earlier notification, and -1 leaves the display time to the service.
  call << Tr(kApplicationName) << uint(0) << QStringLiteral("talewick-pro") << notification.Summary
       << notification.Body << (*m_actionsShown ? notification.Actions : QStringList()) << hints
       << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
  // The handler is captured by copy, since the notification may be gone when the answer arrives.
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, onAction = notification.OnAction](QDBusPendingCallWatcher* pending) {
            pending->deleteLater();
            const QDBusPendingReply<uint> reply = *pending;
            if (reply.isError()) return;
            if (*m_actionsShown && onAction) m_handlers.insert(reply.value(), onAction);
            Q_EMIT Shown(reply.value());
          });
}

void DesktopNotifications::OnActionInvoked(uint id, const QString& action) {
  // The subscription is not limited to this program's notifications, so an id without a handler is
  // ignored.
  const auto handler = m_handlers.constFind(id);
  if (handler != m_handlers.constEnd() && *handler) (*handler)(action);
}

void DesktopNotifications::OnNotificationClosed(uint id, uint reason) {
  Q_UNUSED(reason);
  m_handlers.remove(id);
}
