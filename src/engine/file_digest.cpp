// Checking a complete book file against what was published for it.
#include "engine/file_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <memory>

// Hashes a part file while it grows and judges the finished file by size and MD5. Follow sets a
// target and wakes Run, which has CatchUp read the file piece by piece; Result waits for the
// remainder and returns the hex text. Both threads share the digest: m_busy marks when the hashing
// thread has it, and m_held keeps new pieces from starting.
void FileDigest::Reset() {
  m_hash.reset();
  m_hashed = 0;
}

void FileDigest::Add(const char* data, qint64 size) {
  m_hash.addData(QByteArrayView(data, size));
  m_hashed += size;
}

bool FileDigest::CatchUp(const QString& path, qint64 length) {
  // MD5 cannot be wound back, so a digest past length starts again from byte 0.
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
    // Zero means the file ended before length, which fails just like a read error.
    ok = got > 0;
    if (ok) Add(buffer.get(), got);
  }
  ::close(fd);
  if (!ok) Reset();
  return ok;
}

QString FileDigest::Hex() { return QString::fromLatin1(m_hash.result().toHex()); }

FollowingDigest::~FollowingDigest() {
  {
    std::lock_guard lock(m_mutex);
    m_quit = true;
  }
  m_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void FollowingDigest::StartLocked() {
  if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
}

bool FollowingDigest::Working() const {
  return !m_held && !m_failed && m_digest.Hashed() < m_target;
}

void FollowingDigest::Follow(qint64 length) {
  {
    std::lock_guard lock(m_mutex);
    m_target = length;
    m_held = false;
    m_failed = false;
    StartLocked();
  }
  m_cv.notify_all();
}

void FollowingDigest::Hold(qint64 length) {
  std::unique_lock lock(m_mutex);
  m_held = true;
  // m_held only stops the next piece; one under way reads without the lock, so its end is awaited
  // before the caller cuts the file.
  m_cv.wait(lock, [this] { return !m_busy; });
  m_target = std::min(m_target, length);
  if (m_digest.Hashed() > length) m_digest.Reset();
}

QString FollowingDigest::Result(qint64 length) {
  std::unique_lock lock(m_mutex);
  m_held = true;
  m_cv.wait(lock, [this] { return !m_busy; });
  if (m_digest.Hashed() > length) m_digest.Reset();
  m_target = length;
  m_held = false;
  m_failed = false;
  StartLocked();
  m_cv.notify_all();
  // A read failure ends this wait too, as m_failed makes Working false.
  m_cv.wait(lock, [this] { return !m_busy && !Working(); });
  const bool whole = !m_failed && m_digest.Hashed() == length;
  const QString hex = whole ? m_digest.Hex() : QString();
  m_digest.Reset();
  m_target = 0;
  m_held = true;
  return hex;
}

void FollowingDigest::Run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_cv.wait(lock, [this] { return m_quit || Working(); });
    if (m_quit) return;
    // With 2.5 MiB to hash, the steps end at 1, 2 and 2.5 MiB; a Hold or quit takes effect between
    // them.
    const qint64 upTo = std::min(m_target, m_digest.Hashed() + kPiece);
    m_busy = true;
    lock.unlock();
    const bool read = m_digest.CatchUp(m_path, upTo);
    lock.lock();
    m_busy = false;
    m_failed = !read;
    m_cv.notify_all();
  }
}

bool MatchesPublished(qint64 size, const QString& md5, const PublishedFile& published) {
  if (published.Size > 0 && size != published.Size) return false;
  // An empty md5, as Result gives on failure, never matches a published one.
  return published.MD5.isEmpty() || md5.compare(published.MD5, Qt::CaseInsensitive) == 0;
}

FileCheck CheckAgainst(const PublishedFile& published) {
  if (!published.MD5.isEmpty()) return FileCheck::MD5;
  return published.Size > 0 ? FileCheck::Size : FileCheck::None;
}
