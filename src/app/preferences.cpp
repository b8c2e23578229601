/*
 * Keeps the settings in global variables and copies them to and from one section of the INI file.
 * InitialisePreferencesModule must run first, because loading and saving both use the path it
 * sets. Loading replaces doubtful numbers with defaults; saving reads the file anew and changes
 * only its own keys, so other content survives. FinalisePreferencesModule clears the two strings
 * without saving.
 */
#include "app/preferences.h"

#include <QDir>
#include <QFileInfo>

#include "app/data_files.h"
#include "app/ini_file.h"

QString IniFilePath;
bool EnableInstantSearch = true;
QString DestinationFolderPath;
int DoubleClickListItemAction = 0;
bool CheckForUpdates = true;
qint64 MaxDownloadRate = 0;
bool OpenWindowForEachDownload = true;

namespace {

const QString kSection = QStringLiteral("Preferences");
const QString kEnableInstantSearch = QStringLiteral("EnableInstantSearch");
const QString kDestinationFolderPath = QStringLiteral("DestinationFolderPath");
const QString kDoubleClickListItemAction = QStringLiteral("DoubleClickListItemAction");
const QString kCheckForUpdates = QStringLiteral("CheckForUpdates");
const QString kMaxDownloadRate = QStringLiteral("MaxDownloadRate");
const QString kOpenWindowForEachDownload = QStringLiteral("OpenWindowForEachDownload");

QString DefaultDestinationFolderPath() {
  QString documents = GetSpecialFolderPath(SpecialFolder::Personal);
  if (!documents.endsWith(QLatin1Char('/'))) documents += QLatin1Char('/');
  return documents + QStringLiteral("My Audiobooks/");
}

}  // namespace

// The books' folder must not depend on the folder the program happens to be started from (the
// records of unfinished books keep the full path): "~" is the home folder, and any other
// relative path is taken as relative to the home folder, as file managers present it.
QString AbsoluteDestinationFolder(const QString& typed) {
  QString path = typed;
  // "~/Books" loses its first character and becomes the home folder plus "/Books". A form like
  // "~name/x" is not expanded; it counts as relative and lands below the home folder.
  if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
    path = QDir::homePath() + path.mid(1);
  if (QDir::isRelativePath(path)) path = QDir::homePath() + QLatin1Char('/') + path;
  return path;
}

QString GetIniFilePath() {
  return LocateDataFile(QStringLiteral("Mervath.ini"), QStringLiteral(".ini"));
}

void LoadPreferences() {
  const QString defaultDestination = DefaultDestinationFolderPath();
  // Without a file each setting is reset, so a repeated load leaves no earlier values behind.
  if (!QFileInfo::exists(IniFilePath)) {
    EnableInstantSearch = true;
    DestinationFolderPath = defaultDestination;
    DoubleClickListItemAction = 0;
    CheckForUpdates = true;
    MaxDownloadRate = 0;
    OpenWindowForEachDownload = true;
    return;
  }
  const IniFile ini(IniFilePath);
  EnableInstantSearch = ini.ReadBool(kSection, kEnableInstantSearch, true);
  // The default stands in only for a missing key. A stored empty value stays empty and skips the
  // step below, which would turn it into the home folder.
  DestinationFolderPath = ini.ReadString(kSection, kDestinationFolderPath, defaultDestination);
  if (!DestinationFolderPath.isEmpty())
    DestinationFolderPath = AbsoluteDestinationFolder(DestinationFolderPath);
  const qint64 action = ini.ReadInteger(kSection, kDoubleClickListItemAction, 0);
  // Compared as 64 bits before narrowing, so a huge number cannot wrap into the range: 3 is kept,
  // 4 and -1 become 0.
  DoubleClickListItemAction = action < 0 || action > 3 ? 0 : int(action);
  CheckForUpdates = ini.ReadBool(kSection, kCheckForUpdates, true);
  const qint64 rate = ini.ReadInteger(kSection, kMaxDownloadRate, 0);
  // A rate above the limit becomes 0, not the limit.
  MaxDownloadRate = rate < 0 || rate > kMaxDownloadRateLimit ? 0 : rate;
  OpenWindowForEachDownload = ini.ReadBool(kSection, kOpenWindowForEachDownload, true);
}

void SavePreferences() {
  // Called only for a missing file, since CreateUnicodeIniFile empties an existing one.
  if (!QFileInfo::exists(IniFilePath) && !CreateUnicodeIniFile(IniFilePath)) return;
  IniFile ini(IniFilePath);
  ini.WriteBool(kSection, kEnableInstantSearch, EnableInstantSearch);
  ini.WriteString(kSection, kDestinationFolderPath, DestinationFolderPath);
  ini.WriteInteger(kSection, kDoubleClickListItemAction, DoubleClickListItemAction);
  ini.WriteBool(kSection, kCheckForUpdates, CheckForUpdates);
  // A file that never had a limit keeps the four keys alone.
  if (MaxDownloadRate != 0 || ini.Keys(kSection).contains(kMaxDownloadRate, Qt::CaseInsensitive))
    ini.WriteInteger(kSection, kMaxDownloadRate, MaxDownloadRate);
  // A key already present is written even when the setting is true again; otherwise its old 0
  // would come back at the next load.
  if (!OpenWindowForEachDownload ||
      ini.Keys(kSection).contains(kOpenWindowForEachDownload, Qt::CaseInsensitive))
    ini.WriteBool(kSection, kOpenWindowForEachDownload, OpenWindowForEachDownload);
  ini.Save();  // a failure leaves the file as it was, silently
}

void InitialisePreferencesModule() {
  IniFilePath = GetIniFilePath();
  LoadPreferences();
}

void FinalisePreferencesModule() {
  IniFilePath.clear();
  DestinationFolderPath.clear();
}
