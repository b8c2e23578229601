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

// Writes the playlist of a finished book into its folder without replacing or writing through
// anything that is there: as "Playlist.m3u", or, when a file with other content has that name
// (the user's own playlist, another download's), as the first free "Playlist (2).m3u", "(3)",
// ...; a regular Playlist.m3u that already holds this content is left as it is. Fails when
// "Playlist.m3u" is a link, a folder or anything else but a regular file. Returns the path of
// the book's playlist, or an empty text with errorText (optional) on failure.
QString SaveBookPlaylist(const QString& bookFolder, const QStringList& localFiles,
                         QString* errorText = nullptr);

// bookFolder + "Playlist.m3u" (bookFolder ends in '/').
QString PlaylistPath(const QString& bookFolder);
