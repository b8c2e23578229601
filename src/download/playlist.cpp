// The playlist of a finished book.
#include "download/playlist.h"

#include <QSaveFile>

QString BareFileName(const QString& path) {
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QStringList BareFileNames(const QStringList& localFiles) {
  QStringList names;
  names.reserve(localFiles.size());
  for (const QString& file : localFiles) names.append(BareFileName(file));
  return names;
}

QByteArray PlaylistContent(const QStringList& localFiles) {
  QByteArray content;
  for (const QString& file : localFiles) {
    content += BareFileName(file).toUtf8();
    content += "\r\n";
  }
  return content;
}

QString PlaylistPath(const QString& bookFolder) {
  QString path = bookFolder;
  if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path + QLatin1String(kPlaylistFileName);
}

bool SavePlaylist(const QString& bookFolder, const QStringList& localFiles, QString* errorText) {
  QSaveFile file(PlaylistPath(bookFolder));
  const QByteArray content = PlaylistContent(localFiles);
  const bool ok =
      file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
  if (!ok && errorText != nullptr)
    *errorText = QStringLiteral("Cannot write the playlist '%1': %2")
                     .arg(file.fileName(), file.errorString());
  return ok;
}
