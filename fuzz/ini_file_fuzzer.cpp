// libFuzzer harness of the INI reader and writer: any bytes parse without a crash or a hang, an
// untouched file goes back byte for byte, and a written value reads back without disturbing the
// sections that were there.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/ini_file.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsUtf16(const QByteArray& bytes) {
  return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
}

// The value to write: a slice of the input as UTF-8, with the characters a value can never hold.
QString ValueFrom(const QByteArray& bytes) {
  QString value = QString::fromUtf8(bytes.left(96));
  for (QChar& c : value) {
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0)) c = QLatin1Char(' ');
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  IniFile ini = IniFile::FromBytes(bytes);

  // Reading the file changes nothing; an odd last byte of a UTF-16 file is the only loss.
  const QByteArray kept = IsUtf16(bytes) && bytes.size() % 2 == 1 ? bytes.chopped(1) : bytes;
  Check(ini.ToBytes() == kept);

  const QStringList sections = ini.Sections();
  for (const QString& section : sections.mid(0, 8)) {
    for (const QString& key : ini.Keys(section).mid(0, 8)) {
      ini.ReadString(section, key, {});
      ini.ReadInteger(section, key, 0);
    }
  }

  const QString section = QStringLiteral("Books");
  const QString value = ValueFrom(bytes);
  ini.WriteString(section, QStringLiteral("AudiobookTitle"), value);
  ini.WriteInteger(section, QStringLiteral("BookCount"), 5000000000LL);

  const IniFile reread = IniFile::FromBytes(ini.ToBytes());
  Check(reread.ReadString(section, QStringLiteral("audiobooktitle"), {}) == value);
  Check(reread.ReadInteger(section, QStringLiteral("BOOKCOUNT"), 0) == 5000000000LL);
  QStringList expected = sections;
  if (!expected.contains(section, Qt::CaseInsensitive)) expected << section;
  Check(reread.Sections() == expected);
  return 0;
}
