// The check a complete book file passes before it takes its final name: its MD5, kept as the
// bytes arrive, and what it is compared with.
//
// Threads: a FileDigest belongs to one worker at a time; a FollowingDigest is driven by one
// worker and hashes on a thread of its own; the functions are pure.
#pragma once

#include <QCryptographicHash>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/download_types.h"

// The MD5 of the first Hashed() bytes of a file, read from the file as far as it is asked to
// reach (CatchUp); each call reads only what the last one did not.
class FileDigest {
 public:
  void Reset();
  qint64 Hashed() const { return m_hashed; }
  // Makes the digest cover exactly the first `length` bytes of the regular file at path, reading
  // from disk what it lacks (from byte 0 when it covers more). False when the file is shorter or
  // cannot be read (a link is never followed); the digest is then empty.
  bool CatchUp(const QString& path, qint64 length);
  // The MD5 of what is hashed, 32 lower-case hexadecimal digits. Reset before hashing again.
  QString Hex();

 private:
  void Add(const char* data, qint64 size);

  QCryptographicHash m_hash{QCryptographicHash::Md5};
  qint64 m_hashed = 0;
};

// The MD5 of a part file, hashed on a thread of its own a little behind the writes: the worker
// says how much of the file is on disk (Follow), and the hashing thread reads those bytes back
// (from the page cache, as they were just written) and hashes them while the worker receives
// the next ones. Only bytes that have reached the file are hashed, so the digest is that of the
// file and never of a buffer the disk refused.
//
// Threads: every member is called by the one worker that owns the file; the hashing thread is
// started at the first Follow or Result and joined by the destructor (it stops between two pieces
// of kPiece bytes, so neither a Stop nor the end of the transfer waits for a long read).
class FollowingDigest {
 public:
  static constexpr qint64 kPiece = 1024 * 1024;

  explicit FollowingDigest(QString path) : m_path(std::move(path)) {}
  ~FollowingDigest();
  FollowingDigest(const FollowingDigest&) = delete;
  FollowingDigest& operator=(const FollowingDigest&) = delete;

  // The first `length` bytes of the file are on disk and stay as they are until the next Hold:
  // they are hashed in the background.
  void Follow(qint64 length);
  // Stops reading and returns once the hashing thread has let go of the file, so that the worker
  // may cut or rewrite it from `length` on; what is hashed beyond `length` is dropped.
  void Hold(qint64 length);
  // The MD5 of exactly the first `length` bytes of the file (what the background has not hashed
  // yet is hashed now, while the worker waits); empty when the file is shorter or unreadable.
  // The digest is empty afterwards and holds until the next Follow.
  QString Result(qint64 length);

 private:
  void StartLocked();
  void Run();
  bool Working() const;  // with m_mutex held: there is something to hash and leave to hash it

  const QString m_path;
  FileDigest m_digest;  // touched by the hashing thread only while m_busy
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::thread m_thread;
  qint64 m_target = 0;  // the bytes from the start of the file that may be hashed
  bool m_held = true;
  bool m_busy = false;    // the hashing thread is reading or hashing a piece
  bool m_failed = false;  // the file could not be read up to m_target
  bool m_quit = false;
};

// Whether a complete file of `size` bytes whose MD5 is `md5` matches what was published: a known
// size must be equal, and a known MD5 too (compared without case).
bool MatchesPublished(qint64 size, const QString& md5, const PublishedFile& published);

// How a file that matches `published` was checked.
FileCheck CheckAgainst(const PublishedFile& published);
