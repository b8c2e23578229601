// The playlist of a finished book ("Playlist.m3u" in its folder) and the arguments that hand the
// book to a player. Qt Core only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

inline constexpr const char* kPlaylistFileName = "Playlist.m3u";

// The part of a path after its last '/'.
QString BareFileName(const QString& path);
// The bare names of the files, in the given order.
QStringList BareFileNames(const QStringList& localFiles);

// One line per file: its bare name followed by CR LF, UTF-8 without a byte-order mark; nothing
// else (no header, no comments).
QByteArray PlaylistContent(const QStringList& localFiles);

// Writes PlaylistContent to bookFolder + "Playlist.m3u", replacing an existing file as a whole
// (a failed write leaves the old file). False with errorText (optional) on failure.
bool SavePlaylist(const QString& bookFolder, const QStringList& localFiles,
                  QString* errorText = nullptr);

// bookFolder + "Playlist.m3u" (bookFolder ends in '/').
QString PlaylistPath(const QString& bookFolder);
