// The main window's place and size between runs.
#include "ui/window_geometry.h"

#include <QWidget>

#include "app/ini_file.h"

namespace {

const QString kSection = QStringLiteral("MainWindow");
const QString kGeometryKey = QStringLiteral("Geometry");

}  // namespace

void RestoreWindowGeometry(QWidget* window, const QString& iniPath) {
  if (iniPath.isEmpty()) return;
  const QString stored = IniFile(iniPath).ReadString(kSection, kGeometryKey, QString());
  if (stored.isEmpty()) return;
  // Qt checks what it reads and keeps the window on a screen that exists now.
  window->restoreGeometry(QByteArray::fromBase64(stored.toLatin1()));
}

void SaveWindowGeometry(const QWidget* window, const QString& iniPath) {
  if (iniPath.isEmpty()) return;
  IniFile ini(iniPath);
  ini.WriteString(kSection, kGeometryKey, QString::fromLatin1(window->saveGeometry().toBase64()));
  ini.Save();
}
