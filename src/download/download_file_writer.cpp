// Buffered local file of the download engine.
#include "download/download_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

// Collects sequential writes to one file in a buffer and counts in m_flushed how far the file has
// been written. Open sets the file to the length a download continues from, Write fills the
// buffer, and Flush and Close empty it through WriteOut. When one of these fails it returns false
// with the reason in m_error. DiskLength and Truncate work on a path and need no open file.
DownloadFileWriter::DownloadFileWriter() : m_buffer(new char[kBufferSize]) {}

DownloadFileWriter::~DownloadFileWriter() { Close(); }

void DownloadFileWriter::SetError(const QString& action, int error) {
  m_error = QStringLiteral("Cannot %1 '%2': %3")
                .arg(action, m_path, QString::fromLocal8Bit(std::strerror(error)));
}

bool DownloadFileWriter::Open(const QString& path, qint64 length) {
  Close();
  m_path = path;
  m_error.clear();
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) {
    m_error = QStringLiteral("Cannot create the folder '%1'").arg(folder);
    return false;
  }
  const QByteArray native = QFile::encodeName(path);
  // Opened without O_TRUNC, because the bytes before `length` are kept for a resume.
  m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (m_fd < 0) {
    SetError(QStringLiteral("open the file"), errno);
    return false;
  }
  struct stat info {};
  // With a length of 1000, a file of 1300 bytes loses its last 300. Devices and pipes are left
  // alone.
  if (::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size != length &&
      ::ftruncate(m_fd, length) != 0) {
    // Before close, which may change errno.
    SetError(QStringLiteral("truncate the file"), errno);
    ::close(m_fd);
    m_fd = -1;
    return false;
  }
  if (::lseek(m_fd, length, SEEK_SET) < 0 && S_ISREG(info.st_mode)) {
    SetError(QStringLiteral("seek in the file"), errno);
    ::close(m_fd);
    m_fd = -1;
    return false;
  }
  m_used = 0;
  m_flushed = length;
  return true;
}

bool DownloadFileWriter::Write(const char* data, size_t size) {
  // The buffer goes out first to keep the bytes in order; a chunk larger than the whole buffer
  // then bypasses it.
  if (m_used + size > static_cast<size_t>(kBufferSize) && !Flush()) return false;
  if (size > static_cast<size_t>(kBufferSize)) return WriteOut(data, size);
  std::memcpy(m_buffer.get() + m_used, data, size);
  m_used += size;
  return true;
}

bool DownloadFileWriter::Flush() {
  const size_t used = m_used;
  m_used = 0;  // on failure the rest is dropped: a retry rewrites it from Flushed()
  return WriteOut(m_buffer.get(), used);
}

bool DownloadFileWriter::WriteOut(const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t written = ::write(m_fd, data + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that returns 0 sets no errno.
      SetError(QStringLiteral("write the file"), written < 0 ? errno : ENOSPC);
      // If 3000 of 8000 bytes went out before the error, those 3000 still count.
      m_flushed += static_cast<qint64>(done);
      return false;
    }
    done += static_cast<size_t>(written);
  }
  m_flushed += static_cast<qint64>(done);
  return true;
}

bool DownloadFileWriter::Close() {
  if (m_fd < 0) return true;
  bool ok = Flush();
  // An earlier flush error is kept over one from close.
  if (::close(m_fd) != 0 && ok) {
    SetError(QStringLiteral("close the file"), errno);
    ok = false;
  }
  m_fd = -1;
  return ok;
}

qint64 DownloadFileWriter::DiskLength(const QString& path) {
  struct stat info {};
  // -1 tells a missing or irregular file from an empty one, which gives 0.
  if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return info.st_size;
}

bool DownloadFileWriter::Truncate(const QString& path, qint64 length) {
  return ::truncate(QFile::encodeName(path).constData(), length) == 0;
}
