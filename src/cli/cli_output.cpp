// Texts and output of the command line.
#include "cli/cli_output.h"

#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/common_helpers.h"
#include "download/download_planning.h"

namespace {

// Formats what the command line shows and writes it out as UTF-8. The printing functions all end
// in this one, which flushes every time, so text reaches a pipe at once and keeps its order
// against the other stream. The formatters return strings and print nothing. The progress line is
// built in layers: SecondsLeft works out a time or -1 for unknown, TimeLeftText words it, and
// ProgressLineText joins it to the percent, sizes and rate.
void Write(FILE* stream, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

QString JsonLine(const QJsonObject& object) {
  // Compact JSON holds no line breaks, so each object takes exactly one line.
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
         QLatin1Char('\n');
}

}  // namespace

void PrintOut(const QString& text) { Write(stdout, text); }

void PrintError(const QString& message) {
  QString text = message;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  Write(stderr, QStringLiteral("talewick-pro: ") + text + QLatin1Char('\n'));
}

void PrintErrorText(const QString& text) { Write(stderr, text); }

bool ErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

QString SearchResultLine(const TSearchResultData& row) {
  return QString::number(row.AbookID) + QLatin1Char('\t') + row.Title + QLatin1Char('\n');
}

QString FormatLine(const FormatFacts& facts) {
  const QString files = facts.FileCount == 1 ? QStringLiteral("1 file")
                                             : QStringLiteral("%1 files").arg(facts.FileCount);
  // Padding keeps the columns aligned: "1 file" and "3 files" both fill 9 places. A longer text is
  // not cut, it only pushes the rest to the right.
  return QStringLiteral("%1  %2  %3  %4\n")
      .arg(QString::number(FormatId(facts.Format)), BookFormatName(facts.Format).leftJustified(14),
           files.leftJustified(9), FormatByteSize(facts.Size));
}

QString FormatJson(const FormatFacts& facts) {
  return JsonLine({{QStringLiteral("format"), FormatId(facts.Format)},
                   {QStringLiteral("name"), BookFormatName(facts.Format)},
                   {QStringLiteral("files"), facts.FileCount},
                   {QStringLiteral("size"), facts.Size}});
}

QString TimeLeftText(qint64 seconds) {
  if (seconds < 0) return QStringLiteral("--:--");
  const qint64 hours = seconds / 3600;
  // Minutes get two digits only behind an hour: 65 gives "1:05", while 3725 gives hours 1, minutes
  // 62 % 60 = 2 and seconds 5, so "1:02:05".
  const QString minutesSeconds = QStringLiteral("%1:%2")
                                     .arg(hours > 0 ? seconds / 60 % 60 : seconds / 60,
                                          hours > 0 ? 2 : 1, 10, QLatin1Char('0'))
                                     .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  return hours > 0 ? QString::number(hours) + QLatin1Char(':') + minutesSeconds : minutesSeconds;
}

qint64 SecondsLeft(qint64 downloadedBytes, qint64 overallSize, double bytesPerSecond) {
  // Written as a negation so that a NaN rate, which fails every comparison, also counts as
  // unknown.
  if (!(bytesPerSecond >= 1) || overallSize <= 0) return -1;
  const qint64 left = overallSize - downloadedBytes;
  if (left <= 0) return 0;
  // Rounded up, so 1000 bytes at 300 a second give 4, and a finite rate shows 0 only once nothing
  // is left.
  const double seconds = std::ceil(static_cast<double>(left) / bytesPerSecond);
  // Checked before the cast, as a double too large for qint64 has no defined conversion; so long a
  // wait is shown as unknown.
  return seconds >= 1e12 ? -1 : static_cast<qint64>(seconds);
}

QString ProgressLineText(qint64 downloadedBytes, qint64 overallSize, double bytesPerSecond) {
  // Integer division rounds down: a position of 999 shows 99%, not 100%.
  const qint64 percent = ProgressPosition(downloadedBytes, overallSize) / 10;
  // NaN, infinite and negative rates become 0, and the cap lies just under the qint64 maximum of
  // about 9.22e18, which keeps the cast below defined.
  const double rate =
      std::isfinite(bytesPerSecond) && bytesPerSecond > 0 ? std::min(bytesPerSecond, 9.2e18) : 0.0;
  return QStringLiteral("%1%  %2 of %3  %4  %5 left")
      .arg(QString::number(percent).rightJustified(3), FormatByteSize(downloadedBytes),
           FormatByteSize(overallSize), FormatTransferRate(static_cast<qint64>(rate)),
           TimeLeftText(SecondsLeft(downloadedBytes, overallSize, bytesPerSecond)));
}
