// Where the program's files live: the XDG folders standing for the special folders, the per-user
// data folder, the data-file lookup for the catalogue and the INI file, and the read-only files
// that travel with the program (the built-in catalogue stream, the search suggestions).
#pragma once

#include <QString>
#include <QStringList>

enum class SpecialFolder {
  AppData,   // $XDG_DATA_HOME, usually ~/.local/share
  Personal,  // the XDG documents folder
};

// The folder's path without a trailing '/'; the folder is created when missing. Empty on failure.
QString GetSpecialFolderPath(SpecialFolder folder);

// The per-user data folder: the AppData folder plus "/Corvanti/Talewick Pro/" (ending in '/').
// When the AppData folder is unknown: "/Corvanti/Talewick Pro/". Does not create anything.
QString GetDataFolderPath();

// The data-file lookup: <current folder>/<fileName> when that is a file, else
// <executable path><extension> when that is a file, else the per-user data folder (created with
// every missing level, failure ignored) plus fileName, whether or not it exists there.
QString LocateDataFile(const QString& fileName, const QString& extension);

// Places a read-only file that travels with the program may lie, in the order they are tried:
// beside the executable, then the installed data folder (<prefix>/share/talewick-pro/, found
// relative to the executable and then at the configured install prefix).
QStringList ProgramDataFileCandidates(const QString& fileName);

// The first existing candidate of ProgramDataFileCandidates, or empty when there is none.
QString FindProgramDataFile(const QString& fileName);
