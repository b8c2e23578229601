// The main window's place and size between runs.
#include "ui/window_geometry.h"

#include <QSplitter>
#include <QWidget>

#include "app/ini_file.h"

namespace {

// Keeps the window geometry and the details pane's state in one INI section, each save function
// writing the form that its restore function parses. An empty path makes all four functions do
// nothing.
const QString kSection = QStringLiteral("MainWindow");
const QString kGeometryKey = QStringLiteral("Geometry");
const QString kPaneShownKey = QStringLiteral("DetailsPane");
const QString kPaneSizesKey = QStringLiteral("DetailsPaneSizes");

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
  // The geometry is binary; Base64 turns it into plain ASCII for the text file.
  ini.WriteString(kSection, kGeometryKey, QString::fromLatin1(window->saveGeometry().toBase64()));
  ini.Save();
}

void RestoreDetailsPaneState(QSplitter* splitter, QWidget* pane, const QString& iniPath) {
  if (iniPath.isEmpty()) return;
  const IniFile ini(iniPath);
  const QString shown = ini.ReadString(kSection, kPaneShownKey, QString());
  // Any other value keeps the current visibility, and the sizes are still tried.
  if (shown == QLatin1String("0") || shown == QLatin1String("1"))
    pane->setVisible(shown == QLatin1String("1"));
  const QStringList parts = ini.ReadString(kSection, kPaneSizesKey, QString()).split(u',');
  // A missing entry splits into one empty part, so it fails here or at toInt.
  if (parts.size() != splitter->count()) return;
  QList<int> sizes;
  for (const QString& part : parts) {
    bool ok = false;
    // With "600,abc" the function returns before setSizes, so no sizes are applied in part.
    const int size = part.toInt(&ok);
    // Sizes beyond any screen are damage, not a wish.
    if (!ok || size < 0 || size > 100000) return;
    sizes.append(size);
  }
  splitter->setSizes(sizes);
}

void SaveDetailsPaneState(const QSplitter* splitter, const QWidget* pane, const QString& iniPath) {
  if (iniPath.isEmpty()) return;
  IniFile ini(iniPath);
  // isHidden() stays false when only the parent window is not visible, unlike !isVisible().
  const bool shown = !pane->isHidden();
  ini.WriteString(kSection, kPaneShownKey, shown ? QStringLiteral("1") : QStringLiteral("0"));
  // A hidden pane reports size 0, so its last shown sizes are not overwritten.
  if (shown) {
    QStringList parts;
    for (const int size : splitter->sizes()) parts.append(QString::number(size));
    ini.WriteString(kSection, kPaneSizesKey, parts.join(u','));
  }
  ini.Save();
}
