/*
 * Builds paths from the current folder, the executable's location, the user's XDG folders and an
 * install folder fixed at build time. LocateDataFile returns a path even when no file is there, so
 * its caller has to test for existence, while FindProgramDataFile returns an empty text when no
 * candidate exists. Both pass over folders through IsFile. No result is remembered, so each call
 * sees the current folder and files as they are then.
 */
#include "app/data_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString kDataSubPath = QStringLiteral("Corvanti/Talewick Pro/");

bool IsFile(const QString& path) {
  QFileInfo info(path);
  return info.exists() && !info.isDir();
}

QString ExecutablePath() {
  // applicationFilePath() needs an application object; fall back to /proc for early callers.
  if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

}  // namespace

QString GetSpecialFolderPath(SpecialFolder folder) {
  const auto location = folder == SpecialFolder::AppData ? QStandardPaths::GenericDataLocation
                                                         : QStandardPaths::DocumentsLocation;
  QString path = QStandardPaths::writableLocation(location);
  if (path.isEmpty()) return {};
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  if (!QDir().mkpath(path)) return {};
  return path;
}

QString GetDataFolderPath() {
  QString base = GetSpecialFolderPath(SpecialFolder::AppData);
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  return base + kDataSubPath;
}

QString LocateDataFile(const QString& fileName, const QString& extension) {
  QString cwd = QDir::currentPath();
  // The root folder already ends in a slash; other folders need one.
  if (!cwd.endsWith(QLatin1Char('/'))) cwd += QLatin1Char('/');
  if (IsFile(cwd + fileName)) return cwd + fileName;

  const QString exe = ExecutablePath();
  // The extension is appended to the whole executable path: "/opt/app" with ".dat" gives
  // "/opt/app.dat".
  if (!exe.isEmpty() && IsFile(exe + extension)) return exe + extension;

  const QString folder = GetDataFolderPath();
  QDir().mkpath(folder);
  return folder + fileName;
}

QStringList ProgramDataFileCandidates(const QString& fileName) {
  QStringList candidates;
  const QString exe = ExecutablePath();
  if (!exe.isEmpty()) {
    const QString exeDir = QFileInfo(exe).absolutePath();
    candidates << exeDir + QLatin1Char('/') + fileName;
    // Folding the ".." turns "/usr/bin/../share" into "/usr/share", which lets the textual
    // comparison below recognise the configured folder and not list it twice.
    candidates << QDir::cleanPath(exeDir + QStringLiteral("/../share/talewick-pro/") + fileName);
  }
  const QString installed = QStringLiteral(TALEWICK_INSTALL_DATADIR) + QLatin1Char('/') + fileName;
  if (!candidates.contains(installed)) candidates << installed;
  return candidates;
}

QString FindProgramDataFile(const QString& fileName) {
  for (const QString& candidate : ProgramDataFileCandidates(fileName)) {
    if (IsFile(candidate)) return candidate;
  }
  return {};
}
