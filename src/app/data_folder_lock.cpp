// The advisory lock on the records' folder.
#include "app/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

DataFolderLock::~DataFolderLock() { Release(); }

DataFolderLock::Result DataFolderLock::TryAcquire(const QString& folder) {
  Release();
  const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kFileName));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Result::Unavailable;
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
