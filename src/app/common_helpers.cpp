#include "app/common_helpers.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <array>
#include <cmath>

namespace {

using UnitTexts = std::array<QString, 7>;

const UnitTexts& RateUnitTexts() {
  static const UnitTexts texts = {
      QStringLiteral("%1 bytes/s"), QStringLiteral("%1 KB/s"), QStringLiteral("%1 MB/s"),
      QStringLiteral("%1 GB/s"),    QStringLiteral("%1 TB/s"), QStringLiteral("%1 PB/s"),
      QStringLiteral("%1 EB/s"),
  };
  return texts;
}

const UnitTexts& SizeUnitTexts() {
  static const UnitTexts texts = {
      QStringLiteral("%1 bytes"), QStringLiteral("%1 KB"), QStringLiteral("%1 MB"),
      QStringLiteral("%1 GB"),    QStringLiteral("%1 TB"), QStringLiteral("%1 PB"),
      QStringLiteral("%1 EB"),
  };
  return texts;
}

constexpr std::array<char16_t, 10> kInvalidFileNameChars = {u'\\', u'/', u':', u'*', u'?',
                                                            u'"',  u'<', u'>', u'|', u'^'};

// Scales a count by 1024 while it is 1000 or more (counts below 1024 stay as they are), cutting
// off the fraction before every division, and formats it with 2, 1 or 0 decimals for values
// below 10, below 100, and above, again cut off rather than rounded. The integer part is divided
// as an integer so that even the largest 64-bit count loses no digit to floating point.
QString FormatScaled(qint64 count, const UnitTexts& units) {
  double x = double(count);
  size_t unit = 0;
  int decimals = 0;
  if (count >= 1024) {
    qint64 whole = count;
    while (x >= 1000) {
      x = double(whole) / 1024;
      whole /= 1024;
      ++unit;
    }
    if (x < 10) {
      x = std::trunc(x * 100) / 100;
      decimals = 2;
    } else if (x < 100) {
      x = std::trunc(x * 10) / 10;
      decimals = 1;
    } else {
      x = std::trunc(x);
    }
  }
  QString number = QString::number(x, 'f', decimals);
  if (decimals > 0) number.replace(QLatin1Char('.'), QLocale().decimalPoint());
  return units[unit].arg(number);
}

bool ReadFirstLine(const QString& path, QString& line) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArray head = file.read(4096);  // a machine identifier is 32 characters
  const qsizetype end = head.indexOf('\n');
  if (end >= 0) head.truncate(end);
  line = QString::fromUtf8(head).trimmed();
  return !line.isEmpty();
}

}  // namespace

void InitialiseCommonHelpers() {
  RateUnitTexts();
  SizeUnitTexts();
}

QString FormatByteSize(qint64 bytes) { return FormatScaled(bytes, SizeUnitTexts()); }

QString FormatTransferRate(qint64 bytesPerSecond) {
  return FormatScaled(bytesPerSecond, RateUnitTexts());
}

QString ReplaceInvalidFileNameChars(const QString& text, QChar replacement) {
  QString result = text;
  for (QChar& c : result) {
    for (const char16_t invalid : kInvalidFileNameChars) {
      if (c.unicode() == invalid) {
        c = replacement;
        break;
      }
    }
  }
  return result;
}

bool GetMachineGuid(QString& guid) {
  return GetMachineGuid(
      guid, {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")});
}

bool GetMachineGuid(QString& guid, const QStringList& candidates) {
  guid.clear();
  for (const QString& candidate : candidates) {
    QString line;
    if (ReadFirstLine(candidate, line)) {
      guid = line;
      return true;
    }
  }
  return false;
}

bool GetOvitonePath(QString& path) {
  path = QStandardPaths::findExecutable(QStringLiteral("ovitone"));
  if (!path.isEmpty() && !QFileInfo(path).isFile()) path.clear();
  return !path.isEmpty();
}

QString ErrorDisplayText(const QString& message) {
  if (!message.isEmpty() && message.back() > QChar(u'.')) return message + QChar(u'.');
  return message;
}
