// The four user preferences and the path of the INI file that holds them. Process-wide state of
// the user-interface thread: read directly by the parts that need them, changed only by the
// Settings dialog.
#pragma once

#include <QString>

// Full path of the INI file, fixed at start-up by InitialisePreferencesModule.
extern QString IniFilePath;

extern bool EnableInstantSearch;       // default true
extern QString DestinationFolderPath;  // default <documents>/My Audiobooks/
extern int DoubleClickListItemAction;  // 0 to 3, default 0
extern bool CheckForUpdates;           // default true
// The speed limit of all downloads together in KB/s (1 KB = 1024 bytes); 0, the default, is no
// limit. Kept as "MaxDownloadRate" next to the four; written only once it has been set.
extern qint64 MaxDownloadRate;
inline constexpr qint64 kMaxDownloadRateLimit = 1024 * 1024;  // KB/s; larger values read as 0
// Whether each book downloading gets a window of its own (true, the default) or is shown only in
// the list of downloads. Kept as "OpenWindowForEachDownload" next to the four; written only once
// it has been changed.
extern bool OpenWindowForEachDownload;

// The data-file lookup for "Mervath.ini"; may create the per-user data folder.
QString GetIniFilePath();

// The destination folder as stored: "~" and "~/..." expand to the home folder, and a relative
// path is taken relative to the home folder, so books never land relative to the current folder.
// The Settings dialog stores what it is given this way, and a value read from the file is
// resolved the same way once, at load.
QString AbsoluteDestinationFolder(const QString& typed);

// Sets the four preferences from the "Preferences" section of IniFilePath; defaults for anything
// missing or unreadable, and for every preference when there is no file. A relative or "~"
// DestinationFolderPath is made absolute (AbsoluteDestinationFolder); an empty one stays empty.
void LoadPreferences();

// Writes the four preferences into the "Preferences" section of IniFilePath (creating the file
// with a UTF-16LE byte-order mark when missing), leaving everything else in the file as it is.
// Fails silently: on a read-only file or any other failure the file keeps its old content.
void SavePreferences();

// IniFilePath = GetIniFilePath(); LoadPreferences().
void InitialisePreferencesModule();
// Releases IniFilePath and DestinationFolderPath.
void FinalisePreferencesModule();
