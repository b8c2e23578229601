// The playlist of a finished book.
#include "download/playlist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

#include "app/posix_file.h"

// Turns a book's local files into a playlist of bare names and saves it in the book's folder. Both
// ways of saving take their bytes from PlaylistContent and their first path from PlaylistPath.
// SavePlaylist replaces an existing playlist in one step, while SaveBookPlaylist looks for an
// equal playlist first and otherwise creates a file under a free name.
QString BareFileName(const QString& path) {
  // Without a '/' lastIndexOf gives -1, so mid(0) keeps the whole text. In "/b/01.mp3" the last
  // '/' is at 2 and "01.mp3" remains; a path ending in '/' gives an empty name.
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
  // An empty folder gets no '/', so the result stays a relative name instead of pointing at the
  // root folder.
  if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path + QLatin1String(kPlaylistFileName);
}

bool SavePlaylist(const QString& bookFolder, const QStringList& localFiles, QString* errorText) {
  QSaveFile file(PlaylistPath(bookFolder));
  const QByteArray content = PlaylistContent(localFiles);
  // The new bytes go to a temporary file that takes the final name only in commit; after a failed
  // open or a short write commit is not reached and the old playlist stays.
  const bool ok =
      file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
  if (!ok && errorText != nullptr)
    *errorText = QStringLiteral("Cannot write the playlist '%1': %2")
                     .arg(file.fileName(), file.errorString());
  return ok;
}

namespace {

// Whether the regular file at path (never through a link) holds exactly content.
bool HoldsContent(const QString& path, const QByteArray& content) {
  // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK keeps a FIFO without a writer from
  // blocking the call before fstat can rule it out.
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  // Comparing the size first means that only a file of equal length is read.
  bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == content.size();
  if (same) {
    QByteArray read(content.size(), Qt::Uninitialized);
    same = ::pread(fd, read.data(), static_cast<size_t>(read.size()), 0) == read.size() &&
           read == content;
  }
  ::close(fd);
  return same;
}

}  // namespace

QString SaveBookPlaylist(const QString& bookFolder, const QStringList& localFiles,
                         QString* errorText) {
  const QByteArray content = PlaylistContent(localFiles);
  const QString first = PlaylistPath(bookFolder);
  // Saving the same book again ends here, without a numbered copy.
  if (HoldsContent(first, content)) return first;
  // A link, a folder or a FIFO under the playlist's name is nobody's playlist: the book says so
  // rather than hide its own playlist under another name.
  struct stat there {};
  if (::lstat(QFile::encodeName(first).constData(), &there) == 0 && !S_ISREG(there.st_mode)) {
    if (errorText != nullptr)
      *errorText =
          QStringLiteral("Cannot write the playlist '%1': it is not a regular file").arg(first);
    return {};
  }
  const QString stem = first.chopped(4);  // without ".m3u"
  for (int n = 1; n < 100; ++n) {
    const QString path = n == 1 ? first : QStringLiteral("%1 (%2).m3u").arg(stem).arg(n);
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL joins the test for a free name and the creation in one step, so a file that appears
    // in between is never overwritten; EEXIST leads to the next number, up to 99.
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno == EEXIST) {
      if (n > 1 && HoldsContent(path, content)) return path;
      continue;
    }
    int error = fd < 0 ? errno : 0;
    if (fd >= 0 && !WriteAll(fd, content.constData(), size_t(content.size()))) error = errno;
    // close can report a write error late, so it counts too, but an earlier error is kept for the
    // message.
    if (fd >= 0 && ::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) return path;
    // Only a file created by this very call gets here, so no one else's file is removed.
    if (fd >= 0) ::unlink(native.constData());
    if (errorText != nullptr)
      *errorText = QStringLiteral("Cannot write the playlist '%1': %2")
                       .arg(path, QString::fromLocal8Bit(std::strerror(error)));
    return {};
  }
  if (errorText != nullptr)
    *errorText =
        QStringLiteral("Cannot write the playlist: too many playlists in '%1'").arg(bookFolder);
  return {};
}
