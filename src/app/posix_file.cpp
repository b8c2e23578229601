/*
 * Replaces a file by way of a temporary one beside it. The ReplacementFile constructor creates and
 * locks that file and clears away abandoned ones; the caller then writes with WriteAll, calls Sync
 * and last Commit, which renames it over the target. The lock tells a file in progress from a
 * leftover, and the destructor unlinks whatever was not committed.
 */
#include "app/posix_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>

namespace {

QString TemporaryPrefix(const QFileInfo& target) {
  return QLatin1Char('.') + target.fileName() + QStringLiteral(".tmp-");
}

// Creates and locks a new temporary file beside the target; its path goes to `path`.
int CreateTemporaryFile(const QFileInfo& target, QByteArray& path) {
  const QString prefix = target.absoluteDir().filePath(TemporaryPrefix(target));
  for (int attempt = 0; attempt < 16; ++attempt) {
    path = QFile::encodeName(prefix) +
           QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    // O_EXCL refuses a name already in use, so a file of another writer is never opened here.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX);  // without lock support, other files are still removed only if stale
      return fd;
    }
    // Only a taken name is worth another try with a new number.
    if (errno != EEXIST) break;
  }
  path.clear();
  return -1;
}

void RemoveAbandonedTemporaryFiles(const QFileInfo& target, const QByteArray& own) {
  const QDir folder = target.absoluteDir();
  const QString prefix = TemporaryPrefix(target);
  for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (!name.startsWith(prefix)) continue;
    const QByteArray path = QFile::encodeName(folder.filePath(name));
    if (path == own) continue;
    FileDescriptor file(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // A flock belongs to the open file, not the process, so this also respects a replacement in
    // progress elsewhere in this process.
    if (file.Get() >= 0 && ::flock(file.Get(), LOCK_EX | LOCK_NB) == 0) ::unlink(path.constData());
  }
}

}  // namespace

bool FileDescriptor::Close() {
  // Forgotten before closing, so that a second Close, such as the destructor's, cannot close a
  // reused number.
  const int fd = m_fd;
  m_fd = -1;
  return fd < 0 || ::close(fd) == 0;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, next, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes sets no errno, yet callers are promised a reason.
      if (written == 0) errno = EIO;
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
  if (folder.Get() >= 0) ::fsync(folder.Get());
}

// CreateTemporaryFile fills m_temporary while m_file is being initialised, so m_temporary must
// stay declared before m_file.
ReplacementFile::ReplacementFile(const QString& targetPath)
    : m_target(QFile::encodeName(QFileInfo(targetPath).absoluteFilePath())),
      m_file(CreateTemporaryFile(QFileInfo(targetPath), m_temporary)) {
  if (m_file.Get() >= 0) RemoveAbandonedTemporaryFiles(QFileInfo(targetPath), m_temporary);
}

ReplacementFile::~ReplacementFile() {
  if (!m_committed && !m_temporary.isEmpty()) ::unlink(m_temporary.constData());
}

bool ReplacementFile::Sync() { return m_file.Get() >= 0 && ::fsync(m_file.Get()) == 0; }

bool ReplacementFile::Commit() {
  if (m_file.Get() < 0 || ::rename(m_temporary.constData(), m_target.constData()) != 0)
    return false;
  m_committed = true;
  m_file.Close();
  SyncFolder(QFileInfo(QFile::decodeName(m_target)).absolutePath());
  return true;
}
