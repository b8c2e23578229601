// The advisory lock that lets one program at a time work with one set of records of unfinished
// books: a flock on "talewick-pro.lock" in the folder of the INI file. The command line's download
// and resume take it; whoever else downloads with the same records (the window) takes the same
// lock, so that two processes never download the same book into the same folder at once.
//
// Threads: any one thread. The lock goes with the process: a killed process leaves no stale lock.
#pragma once

#include <QString>

class DataFolderLock {
 public:
  enum class Result {
    Acquired,     // this process holds the lock until the object goes
    Busy,         // another process holds it
    Unavailable,  // the lock file cannot be made (a read-only folder): nothing to guard with
    // Its name is taken by something else than a regular file (a link, a folder, a FIFO): nothing
    // is locked, and nothing that needs the lock may go on.
    NotAFile,
  };

  static constexpr char kFileName[] = "talewick-pro.lock";

  DataFolderLock() = default;
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  // Tries once, without waiting, to lock folder + "/talewick-pro.lock" (creating the file).
  // The descriptor is closed on exec, so a program started from here never inherits the lock.
  Result TryAcquire(const QString& folder);
  // The same for a lock file of any name (the catalogue's refresh lock). Never blocks, never
  // follows a link, and locks only a regular file.
  Result TryAcquireFile(const QString& path);
  bool IsHeld() const { return m_fd >= 0; }
  // Gives the lock up (also done by the destructor).
  void Release();

 private:
  int m_fd = -1;
};
