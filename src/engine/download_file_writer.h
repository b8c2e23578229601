// Internal to the download engine: a local file written through one fixed buffer, so that the
// per-chunk path neither allocates nor makes a system call for every 8 KiB. Bytes never wait in
// the buffer for longer than kMaxHoldMs (Write and FlushIfDue write them out), so that on a slow
// line a crash or power cut loses at most the last second of each file.
//
// Threads: used by one worker at a time.
#pragma once

#include <QString>
#include <chrono>
#include <memory>

#include "engine/file_mark.h"

class DownloadFileWriter {
 public:
  static constexpr int kBufferSize = 256 * 1024;
  static constexpr int kMaxHoldMs = 1000;

  DownloadFileWriter();
  ~DownloadFileWriter();
  DownloadFileWriter(const DownloadFileWriter&) = delete;
  DownloadFileWriter& operator=(const DownloadFileWriter&) = delete;

  // Creates missing folders and opens the file the mark names, cut to `length` bytes (which must
  // not exceed its size); without a mark, creates a new file (never opening one that is there)
  // and sets the mark to it. A file without the mark, a link or anything but a regular file is
  // refused. False with ErrorText() on failure.
  bool Open(const QString& path, qint64 length, FileMark& mark);
  bool IsOpen() const { return m_fd >= 0; }
  // Appends; false with ErrorText() when the disk refuses (full, read-only, I/O error).
  bool Write(const char* data, size_t size);
  // Writes the buffer out; false with ErrorText() on failure. Flushed() is then what is on disk.
  bool Flush();
  // Flush when the oldest buffered byte has waited kMaxHoldMs or more (for a transfer that
  // stalls with bytes in the buffer); true when nothing was due.
  bool FlushIfDue();
  // Flushes and closes; false when the flush failed.
  bool Close();
  qint64 Flushed() const { return m_flushed; }
  QString ErrorText() const { return m_error; }

  // Length of the file at path, -1 when it does not exist or is not a regular file (a link
  // counts as no file).
  static qint64 DiskLength(const QString& path);
  // "'<name>' is already in the book folder and was not made by this download; ..."
  static QString NotOwnText(const QString& path);
  // Cuts the file with the mark (never through a link) to `length` bytes; false when that fails.
  static bool Truncate(const QString& path, qint64 length, const FileMark& mark);
  // Gives the complete part file its final name without ever replacing another file: when a file
  // of the final name is there, the part file goes if it holds the same bytes (the file there is
  // kept as it is and the mark is cleared: that file is not the program's). False with error
  // otherwise (both files stay).
  static bool Promote(const QString& part, const QString& final, FileMark& mark, QString* error);

 private:
  void SetError(const QString& action, int error);
  bool WriteOut(const char* data, size_t size);

  int m_fd = -1;
  QString m_path;
  std::unique_ptr<char[]> m_buffer;
  size_t m_used = 0;
  std::chrono::steady_clock::time_point m_oldest;  // when the first byte in the buffer came
  qint64 m_flushed = 0;
  QString m_error;
};
