// Small POSIX file helpers shared by the writers that must never leave a half-written file
// behind (the INI file, the unpacked catalogue): a descriptor closed on every path, a write that
// survives signals, a replacement written beside its target, and making a rename durable.
#pragma once

#include <QByteArray>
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

// A new content for a file, written beside it under a hidden temporary name
// (".<name>.tmp-<random>") and moved over it only once complete, so that no failure, crash or
// power loss leaves a partly written file under the target's name. The temporary file is locked
// while open; making one removes the temporary files of the same target whose lock is free, which
// a killed process left behind (another process's file in progress stays).
class ReplacementFile {
 public:
  explicit ReplacementFile(const QString& targetPath);
  // Removes the temporary file unless it was committed.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // The descriptor to write to; negative when no file could be made (errno tells why).
  int Get() const { return m_file.Get(); }
  // Puts the content on the disk, before the rename: otherwise a power loss soon after could
  // leave the target's name on an empty or partial file. False on failure, errno tells why.
  bool Sync();
  // Moves the file over the target, then closes it (so it is never unlocked under its temporary
  // name) and makes the rename durable. False on failure, errno tells why.
  bool Commit();

 private:
  QByteArray m_target;
  QByteArray m_temporary;  // empty when none was made
  FileDescriptor m_file;
  bool m_committed = false;
};
