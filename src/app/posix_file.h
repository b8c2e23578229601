// Small POSIX file helpers shared by the writers that must never leave a half-written file
// behind (the INI file, the unpacked catalogue): a descriptor closed on every path, a write that
// survives signals, and making a rename durable.
#pragma once

#include <QString>

#include <cstddef>

// Closes a POSIX file descriptor on every path.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return m_fd; }
  // Closes now and reports the outcome (a delayed write error shows here); errno tells why.
  bool Close();

 private:
  int m_fd;
};

// Writes all of data, retrying after signals. False on failure, with errno telling why.
bool WriteAll(int fd, const void* data, size_t size);

// Makes a rename in the folder durable. The renamed file is complete either way, so a failure
// here changes nothing and is not reported.
void SyncFolder(const QString& folderPath);
