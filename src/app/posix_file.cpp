#include "app/posix_file.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

bool FileDescriptor::Close() {
  const int fd = m_fd;
  m_fd = -1;
  return fd < 0 || ::close(fd) == 0;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, next, size);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      if (written == 0)
        errno = EIO;
      return false;
    }
    next += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

void SyncFolder(const QString& folderPath) {
  FileDescriptor folder(
      ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() >= 0)
    ::fsync(folder.Get());
}
