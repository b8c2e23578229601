// The mark of a file this program made for a book: the identity (device, inode and, where the
// file system keeps it, the birth time) that the file had when the engine created it. A file is
// the book's own only while it still has that identity, whatever a record or its name says: the
// engine deletes, truncates, appends to or replaces nothing else. A rename keeps the identity, so
// the mark follows a part file to its final name. Qt Core only; any thread.
#pragma once

#include <QString>
#include <QtGlobal>

struct FileMark {
  quint64 Device = 0;
  quint64 Inode = 0;
  qint64 BirthNs = 0;  // 0 where the file system does not tell

  bool IsSet() const { return Inode != 0; }
  bool operator==(const FileMark&) const = default;

  // "<device>:<inode>:<birth>" as kept in the records; empty for no mark.
  QString ToText() const;
  // No mark for anything else than three decimal numbers with a non-zero inode.
  static FileMark FromText(const QString& text);
};

// The identity of the regular file at path (never through a link), or no mark when there is none.
FileMark MarkOfFile(const QString& path);
// The identity of an open regular file, or no mark.
FileMark MarkOfDescriptor(int fd);
// Whether the file at path is the very file the mark was taken of.
bool HasMark(const QString& path, const FileMark& mark);
// Whether anything (a file, a link, a folder, ...) is at path.
bool PathTaken(const QString& path);
