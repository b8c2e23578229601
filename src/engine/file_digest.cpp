// Checking a complete book file against what was published for it.
#include "engine/file_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <memory>

// Keeps a running MD5 in step with a count of the bytes it covers: Add takes bytes only in file
// order, and CatchUp reads the missing tail from disk through that same Add.
void FileDigest::Reset() {
  m_hash.reset();
  m_hashed = 0;
}

void FileDigest::Add(qint64 at, const char* data, qint64 size) {
  // A repeated or skipped offset would spoil the digest: with 100 bytes hashed, only a piece
  // starting at 100 is taken.
  if (at != m_hashed) return;
  m_hash.addData(QByteArrayView(data, size));
  m_hashed += size;
}

bool FileDigest::CatchUp(const QString& path, qint64 length) {
  // An MD5 cannot be wound back, so covering fewer bytes means hashing again from byte 0.
  if (m_hashed > length) Reset();
  if (m_hashed == length) return true;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    Reset();
    return false;
  }
  constexpr qint64 kPiece = 256 * 1024;
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  bool ok = true;
  while (ok && m_hashed < length) {
    const ssize_t got =
        ::pread(fd, buffer.get(), size_t(std::min(kPiece, length - m_hashed)), m_hashed);
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 means the file ends before length, which fails just like a read error.
    ok = got > 0;
    if (ok) Add(m_hashed, buffer.get(), got);
  }
  ::close(fd);
  if (!ok) Reset();
  return ok;
}

QString FileDigest::Hex() { return QString::fromLatin1(m_hash.result().toHex()); }

bool MatchesPublished(qint64 size, const QString& md5, const PublishedFile& published) {
  if (published.Size > 0 && size != published.Size) return false;
  return published.MD5.isEmpty() || md5.compare(published.MD5, Qt::CaseInsensitive) == 0;
}

FileCheck CheckAgainst(const PublishedFile& published) {
  if (!published.MD5.isEmpty()) return FileCheck::MD5;
  return published.Size > 0 ? FileCheck::Size : FileCheck::None;
}
