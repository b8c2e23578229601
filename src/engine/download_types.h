// The values that every layer of the download engine shares: a file's status, its segments and
// what is known of the remote file. Public through download_engine.h.
#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include "engine/file_mark.h"

// The most bytes one data event reports.
inline constexpr int kDownloadChunkSize = 8192;

// Error codes of the files whose bytes do not match what was published for them (OnError's
// errorCode; HTTP statuses and libcurl codes are positive, other local failures -1).
inline constexpr int kChecksumMismatchError = -2;  // the MD5 differs
inline constexpr int kSizeMismatchError = -3;      // no MD5 is known and the size differs

// What is published about a file: its size (0 when unknown) and its MD5 as 32 lower-case
// hexadecimal digits (empty when unknown).
struct PublishedFile {
  qint64 Size = 0;
  QString MD5 = {};

  bool operator==(const PublishedFile&) const = default;
};

// How a complete file was checked before it took its final name.
enum class FileCheck {
  None,  // nothing was known to check it against
  Size,  // its size was known, its MD5 not
  MD5,   // its MD5 (and its size, when known)
};

// Status of one file as reported through OnStatusChanged (values 0 to 5).
enum TclProcessStatus { psUnknown, psSuccess, psFailed, psErrors, psProcess, psTerminated };

// A file between two tries: why the last one failed (the engine's error text and code, as
// OnError would give them), which try comes next and how many there are, and when it begins.
// NextTry is 0 while the file is not waiting.
struct RetryWait {
  QString ErrorText;
  int ErrorCode = 0;
  int NextTry = 0;
  int TryCount = 0;
  QDeadlineTimer Due;

  bool Waiting() const { return NextTry > 0; }
};

// One segment of a file: ResourcePos is where it starts, BytesToProceed its length (0 while the
// size is unknown), BytesProceed how much of it is on disk. Setting a negative value leaves 0.
class ResourceStateItem {
 public:
  qint64 ResourcePos() const { return m_resourcePos; }
  qint64 BytesToProceed() const { return m_bytesToProceed; }
  qint64 BytesProceed() const { return m_bytesProceed; }
  void SetResourcePos(qint64 value) { m_resourcePos = value < 0 ? 0 : value; }
  void SetBytesToProceed(qint64 value) { m_bytesToProceed = value < 0 ? 0 : value; }
  void SetBytesProceed(qint64 value) { m_bytesProceed = value < 0 ? 0 : value; }

 private:
  qint64 m_resourcePos = 0;
  qint64 m_bytesToProceed = 0;
  qint64 m_bytesProceed = 0;
};

// What the engine knows about one remote file. The engine keeps one segment per file
// (ThreadCount 1); restored records with several segments resume after their contiguous prefix.
// ETag and LastModified are the validators learnt from the server, sent back as If-Range when
// resuming; they may be empty (a record without them still resumes).
struct ResourceState {
  qint64 ResourceSize = 0;  // total bytes, 0 while unknown; settable (restore); negative leaves 0
  double Speed = 0;         // bytes per second over the last seconds, 0 when idle
  QString ETag;
  QString LastModified;
  // What the file must match before it takes its final name (from the catalogue or the record).
  // A file that matched the archive's current facts instead carries those from then on, with
  // Renewed set, so that the catalogue can learn them.
  PublishedFile Expected;
  bool Renewed = false;
  FileCheck Check = FileCheck::None;  // how the file was checked when it completed
  // The file the engine made for this file (its part file, then the final file it became); no
  // mark while it has made none. Only a file that still has this mark is ever written to,
  // truncated, replaced or deleted.
  FileMark Mark;
  RetryWait Retry;  // set while the file waits for its next try

  int Count() const { return static_cast<int>(Items.size()); }
  ResourceStateItem& Item(int index) { return Items[index]; }
  const ResourceStateItem& Item(int index) const { return Items[index]; }
  ResourceStateItem& Add() { return Items.emplace_back(); }
  void Clear() { Items.clear(); }

  QList<ResourceStateItem> Items;
};
