// The joint download progress on the desktop's launcher entry.
#include "desktop/launcher_entry.h"

#include <QDBusMessage>
#include <QVariantMap>

LauncherEntryProgress::LauncherEntryProgress()
    : LauncherEntryProgress(QDBusConnection::sessionBus()) {}

LauncherEntryProgress::LauncherEntryProgress(const QDBusConnection& connection,
                                             const QString& appUri)
    : m_connection(connection), m_appUri(appUri) {}

void LauncherEntryProgress::ShowProgress(bool active, TaskbarProgressState state, qint64 value,
                                         qint64 maximum) {
  if (!m_connection.isConnected()) return;
  // Only the normal state carries a bar; the launcher entry has no paused or error colours.
  const bool visible = active && state != fstpsNoProgress;
  const double progress = maximum > 0 ? qBound(0.0, double(value) / double(maximum), 1.0) : 0.0;
  QDBusMessage signal = QDBusMessage::createSignal(
      QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface), QStringLiteral("Update"));
  QVariantMap properties;
  properties.insert(QStringLiteral("progress"), progress);
  properties.insert(QStringLiteral("progress-visible"), visible);
  signal << m_appUri << properties;
  m_connection.send(signal);
}
