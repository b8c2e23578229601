// File identities.
#include "engine/file_mark.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QStringList>

namespace {

FileMark FromStatx(const struct statx& info) {
  if (!S_ISREG(info.stx_mode) || info.stx_ino == 0) return {};
  FileMark mark;
  // The major number fills the upper 32 bits: major 8, minor 1 gives 34359738369.
  mark.Device = (static_cast<quint64>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  mark.Inode = info.stx_ino;
  // Without a birth time BirthNs stays 0, and such marks differ only by device and inode.
  if ((info.stx_mask & STATX_BTIME) != 0)
    mark.BirthNs = static_cast<qint64>(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec;
  return mark;
}

}  // namespace

QString FileMark::ToText() const {
  if (!IsSet()) return {};
  return QStringLiteral("%1:%2:%3").arg(Device).arg(Inode).arg(BirthNs);
}

FileMark FileMark::FromText(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(':'));
  if (parts.size() != 3) return {};
  bool ok[3] = {};
  FileMark mark;
  mark.Device = parts[0].toULongLong(&ok[0]);
  mark.Inode = parts[1].toULongLong(&ok[1]);
  mark.BirthNs = parts[2].toLongLong(&ok[2]);
  // An inode of 0 passes here, but IsSet still reports the result as no mark.
  if (!ok[0] || !ok[1] || !ok[2] || mark.BirthNs < 0) return {};
  return mark;
}

FileMark MarkOfFile(const QString& path) {
  struct statx info {};
  // A link is described by its own mode, which FromStatx then rejects as not regular.
  if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW,
              STATX_TYPE | STATX_INO | STATX_BTIME, &info) != 0)
    return {};
  return FromStatx(info);
}

FileMark MarkOfDescriptor(int fd) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_BTIME, &info) != 0) return {};
  return FromStatx(info);
}

bool HasMark(const QString& path, const FileMark& mark) {
  // Without the IsSet test, an unset mark would equal the empty one that MarkOfFile returns for a
  // missing file.
  return mark.IsSet() && MarkOfFile(path) == mark;
}

bool PathTaken(const QString& path) {
  struct stat info {};
  // lstat looks at the link itself, so a dangling link also counts as taken.
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}
