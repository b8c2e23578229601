// The check a complete book file passes before it takes its final name: its MD5, kept as the
// bytes arrive, and what it is compared with.
//
// Threads: a FileDigest belongs to one worker at a time; the functions are pure.
#pragma once

#include <QCryptographicHash>
#include <QString>

#include "engine/download_types.h"

// The MD5 of the first Hashed() bytes of a file that is being written from its start. Bytes that
// continue what is hashed are added as they are written; what an earlier run or an earlier try
// left on disk is read back from the file once (CatchUp).
class FileDigest {
 public:
  void Reset();
  qint64 Hashed() const { return m_hashed; }
  // Bytes written at offset `at`: added when they continue what is hashed, otherwise left for
  // CatchUp.
  void Add(qint64 at, const char* data, qint64 size);
  // Makes the digest cover exactly the first `length` bytes of the regular file at path, reading
  // from disk what it lacks (from byte 0 when it covers more). False when the file is shorter or
  // cannot be read (a link is never followed); the digest is then empty.
  bool CatchUp(const QString& path, qint64 length);
  // The MD5 of what is hashed, 32 lower-case hexadecimal digits. Add nothing after it (Reset).
  QString Hex();

 private:
  QCryptographicHash m_hash{QCryptographicHash::Md5};
  qint64 m_hashed = 0;
};

// Whether a complete file of `size` bytes whose MD5 is `md5` matches what was published: a known
// size must be equal, and a known MD5 too (compared without case).
bool MatchesPublished(qint64 size, const QString& md5, const PublishedFile& published);

// How a file that matches `published` was checked.
FileCheck CheckAgainst(const PublishedFile& published);
