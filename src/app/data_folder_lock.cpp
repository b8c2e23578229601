// The advisory lock on the records' folder.
#include "app/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

DataFolderLock::~DataFolderLock() { Release(); }

DataFolderLock::Result DataFolderLock::TryAcquire(const QString& folder) {
  return TryAcquireFile(folder + QLatin1Char('/') + QLatin1String(kFileName));
}

DataFolderLock::Result DataFolderLock::TryAcquireFile(const QString& path) {
  Release();
  const QByteArray native = QFile::encodeName(path);
  // Never through a link (a dangling one would create its target), and never waiting: a FIFO
  // opened for reading or writing alone would block until someone opened its other end.
  const int fd =
      ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) {
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO || errno == EWOULDBLOCK)
      return Result::NotAFile;
    struct stat info {};
    // Something that is there but cannot be opened is not a lock file of this program.
    if (::lstat(native.constData(), &info) == 0 && !S_ISREG(info.st_mode)) return Result::NotAFile;
    return Result::Unavailable;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Result::NotAFile;
  }
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? Result::Busy : Result::Unavailable;
  }
  m_fd = fd;
  return Result::Acquired;
}

void DataFolderLock::Release() {
  if (m_fd < 0) return;
  ::close(m_fd);  // closing the only descriptor of the open file releases the flock
  m_fd = -1;
}
