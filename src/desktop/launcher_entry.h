// The joint download progress on the desktop's launcher entry: the
// com.canonical.Unity.LauncherEntry "Update" signal on the session bus, understood by the dock
// and task bars of GNOME (Dash to Dock/Panel), KDE Plasma and others.
//
// Threads: user-interface thread only.
#pragma once

#include <QDBusConnection>
#include <QString>

#include "download/overall_progress.h"

class LauncherEntryProgress : public TaskbarProgressDisplay {
 public:
  static constexpr const char* kDefaultAppUri = "application://talewick-pro.desktop";

  // Uses the session bus; without one, showing progress does nothing.
  LauncherEntryProgress();
  // Uses the given connection (tests use a private bus); a disconnected one does nothing.
  explicit LauncherEntryProgress(const QDBusConnection& connection,
                                 const QString& appUri = QString::fromLatin1(kDefaultAppUri));

  void ShowProgress(bool active, TaskbarProgressState state, qint64 value, qint64 maximum) override;

  static constexpr const char* kObjectPath = "/com/canonical/unity/launcherentry/talewick_pro";
  static constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

 private:
  QDBusConnection m_connection;
  QString m_appUri;
};
