// Buffered local file of the download engine.
#include "engine/download_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/posix_file.h"
#include "engine/file_mark.h"

DownloadFileWriter::DownloadFileWriter() : m_buffer(new char[kBufferSize]) {}

DownloadFileWriter::~DownloadFileWriter() { Close(); }

void DownloadFileWriter::SetError(const QString& action, int error) {
  m_error = QStringLiteral("Cannot %1 '%2': %3")
                .arg(action, m_path, QString::fromLocal8Bit(std::strerror(error)));
}

// The mark goes both ways: set, it picks the existing file to resume; unset, it asks for a new
// file and receives that file's mark. On success the descriptor stands at `length`, the buffer is
// empty and Write appends from there.
bool DownloadFileWriter::Open(const QString& path, qint64 length, FileMark& mark) {
  // Lets one writer serve several tries: an earlier file still open is flushed and closed before
  // the path and counters change.
  Close();
  m_path = path;
  m_error.clear();
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) {
    m_error = QStringLiteral("Cannot create the folder '%1'").arg(folder);
    return false;
  }
  const QByteArray native = QFile::encodeName(path);
  // A link is never followed, and a file that is there is opened only when it is the one this
  // download made: anything else is the user's.
  const int flags = mark.IsSet() ? O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK
                                 : O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
  m_fd = ::open(native.constData(), flags, 0644);
  if (m_fd < 0) {
    // These codes mean the path is occupied by something else: EEXIST from O_EXCL, ELOOP from
    // O_NOFOLLOW on a link, ENXIO from O_NONBLOCK on a FIFO without a reader, where a plain open
    // would block the worker.
    if (errno == EEXIST || errno == ELOOP || errno == ENXIO)
      m_error = NotOwnText(path);
    else
      SetError(QStringLiteral("open the file"), errno);
    return false;
  }
  // Taken from the descriptor and not from the path, so the file checked is the file written even
  // if the name is given to another one meanwhile.
  const FileMark opened = MarkOfDescriptor(m_fd);
  if (!opened.IsSet() || (mark.IsSet() && opened != mark)) {
    m_error = NotOwnText(path);
    ::close(m_fd);
    m_fd = -1;
    return false;
  }
  // Handed back before the steps that can still fail: the new file exists by now, and without its
  // mark the next try would meet it as a stranger's and refuse it.
  mark = opened;
  struct stat info {};
  // Drops bytes past the resume point. A `length` above the size would instead extend the file
  // with zeros that count as downloaded data.
  if (::fstat(m_fd, &info) == 0 && info.st_size != length && ::ftruncate(m_fd, length) != 0) {
    SetError(QStringLiteral("truncate the file"), errno);
    ::close(m_fd);
    m_fd = -1;
    return false;
  }
  if (::lseek(m_fd, length, SEEK_SET) < 0) {
    SetError(QStringLiteral("seek in the file"), errno);
    ::close(m_fd);
    m_fd = -1;
    return false;
  }
  m_used = 0;
  // Counts from the start of the file, not from this Open: resuming at 1000000 and flushing 8192
  // bytes gives 1008192, which Finish records as the progress.
  m_flushed = length;
  return true;
}

QString DownloadFileWriter::NotOwnText(const QString& path) {
  return QStringLiteral(
             "'%1' is already in the book folder and was not made by this download; "
             "it is left as it is")
      .arg(QFileInfo(path).fileName());
}

bool DownloadFileWriter::Write(const char* data, size_t size) {
  // Chunks of 8192 bytes fill the 262144-byte buffer exactly after 32; the 33rd flushes them
  // first.
  if (m_used + size > static_cast<size_t>(kBufferSize) && !Flush()) return false;
  // The buffer is empty here, since such a size also met the condition above, so writing past it
  // keeps the bytes in order.
  if (size > static_cast<size_t>(kBufferSize)) return WriteOut(data, size);
  // Set only by the first byte into an empty buffer; renewing it on later writes would let a
  // steady trickle postpone the flush.
  if (m_used == 0) m_oldest = std::chrono::steady_clock::now();
  std::memcpy(m_buffer.get() + m_used, data, size);
  m_used += size;
  return FlushIfDue();
}

// No timer runs here: the hold limit works because Write and the transfer's progress callback keep
// calling this.
bool DownloadFileWriter::FlushIfDue() {
  if (m_used == 0 ||
      std::chrono::steady_clock::now() - m_oldest < std::chrono::milliseconds(kMaxHoldMs))
    return true;
  return Flush();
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
    // A result of 0 sets no errno, so it is reported as a full disk instead of looping forever.
    if (written <= 0) {
      SetError(QStringLiteral("write the file"), written < 0 ? errno : ENOSPC);
      // A partial write still counts: if 100000 of 262144 bytes went out before the error,
      // Flushed() grows by 100000 and a retry resumes there.
      m_flushed += static_cast<qint64>(done);
      return false;
    }
    done += static_cast<size_t>(written);
  }
  m_flushed += static_cast<qint64>(done);
  return true;
}

// Harmless when nothing is open. Flushed() and ErrorText() stay readable afterwards; Finish reads
// both after closing.
bool DownloadFileWriter::Close() {
  if (m_fd < 0) return true;
  bool ok = Flush();
  // The descriptor is closed even after a failed flush, whose error text is then kept as the first
  // cause.
  if (::close(m_fd) != 0 && ok) {
    SetError(QStringLiteral("close the file"), errno);
    ok = false;
  }
  m_fd = -1;
  return ok;
}

qint64 DownloadFileWriter::DiskLength(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return info.st_size;
}

bool DownloadFileWriter::Truncate(const QString& path, qint64 length, const FileMark& mark) {
  // Without a mark nothing shows the file is this download's, so it is not even opened.
  if (!mark.IsSet()) return false;
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  const bool ok = MarkOfDescriptor(fd) == mark && ::ftruncate(fd, length) == 0;
  ::close(fd);
  return ok;
}

namespace {

// Whether the first `length` bytes of two regular files are the same.
bool SamePrefix(const QByteArray& a, const QByteArray& b, qint64 length) {
  const int fa = ::open(a.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  const int fb = ::open(b.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  bool same = fa >= 0 && fb >= 0;
  constexpr size_t kPiece = 64 * 1024;
  std::unique_ptr<char[]> ba(new char[kPiece]), bb(new char[kPiece]);
  // For 150000 bytes the pieces are 65536, 65536 and 18928. A short read or an error counts as a
  // difference, so doubt never leads to deleting the part file.
  for (qint64 left = length; same && left > 0;) {
    const size_t want = static_cast<size_t>(std::min<qint64>(left, kPiece));
    same = ::pread(fa, ba.get(), want, length - left) == static_cast<ssize_t>(want) &&
           ::pread(fb, bb.get(), want, length - left) == static_cast<ssize_t>(want) &&
           std::memcmp(ba.get(), bb.get(), want) == 0;
    left -= static_cast<qint64>(want);
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

// rename() that never replaces: renameat2's RENAME_NOREPLACE, else a hard link and an unlink, for
// file systems without either a check just before a plain rename.
int RenameNoReplace(const QByteArray& from, const QByteArray& to) {
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
    return 0;
  // Only these two mean that the flag is unsupported; other errors, EEXIST among them, are the
  // final result.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // link() fails when the target exists, so this path cannot replace a file either. Until the
  // unlink both names lead to the same file.
  if (::link(from.constData(), to.constData()) == 0) {
    ::unlink(from.constData());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  struct stat info {};
  // lstat, so that even a dangling link counts as a taken name.
  if (::lstat(to.constData(), &info) == 0) return EEXIST;
  return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

}  // namespace

bool DownloadFileWriter::Promote(const QString& part, const QString& final, FileMark& mark,
                                 QString* error) {
  const QByteArray from = QFile::encodeName(part);
  const QByteArray to = QFile::encodeName(final);
  const int result = RenameNoReplace(from, to);
  if (result == 0) return true;
  if (result == EEXIST) {
    const qint64 finalLength = DiskLength(final);
    const qint64 partLength = DiskLength(part);
    // The same bytes are there already (a book fetched again, or the user's own copy): the copy
    // goes, and the file there stays its owner's.
    if (finalLength >= 0 && finalLength == partLength && SamePrefix(from, to, finalLength)) {
      // The part file is removed only if it still carries this download's mark.
      if (HasMark(part, mark)) ::unlink(from.constData());
      mark = {};
      return true;
    }
    if (error != nullptr)
      *error = QStringLiteral("A different file named '%1' is already in the book folder")
                   .arg(QFileInfo(final).fileName());
    return false;
  }
  if (error != nullptr)
    *error =
        QStringLiteral("Cannot rename '%1' to '%2': %3")
            .arg(part, QFileInfo(final).fileName(), QString::fromLocal8Bit(std::strerror(result)));
  return false;
}
