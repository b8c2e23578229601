// Listening time texts.
#include "player/listening_time.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// Turns milliseconds into display texts. ListenedMs and TotalMs reduce the chapter lengths to two
// numbers, which ListenedText passes through ListenedAmount to FormatListeningDuration; a total of
// 0 means unknown along that way.
constexpr const char* kContext = "ListeningTime";

QString Tr(const char* text) { return QCoreApplication::translate(kContext, text); }

}  // namespace

QString FormatListeningDuration(qint64 ms) {
  const qint64 minutes = std::max<qint64>(ms, 0) / 60000;
  if (minutes < 60) return Tr(QT_TRANSLATE_NOOP("ListeningTime", "%1 min")).arg(minutes);
  // 130 minutes give 130 / 60 = 2 and 130 % 60 = 10, so "2 h 10 min".
  return Tr(QT_TRANSLATE_NOOP("ListeningTime", "%1 h %2 min")).arg(minutes / 60).arg(minutes % 60);
}

QString ListenedText(qint64 listenedMs, qint64 totalMs) {
  return Tr(QT_TRANSLATE_NOOP("ListeningTime", "Listened: %1"))
      .arg(ListenedAmount(listenedMs, totalMs));
}

QString ListenedAmount(qint64 listenedMs, qint64 totalMs) {
  if (totalMs <= 0) return FormatListeningDuration(listenedMs);
  // The cap keeps a position past the known lengths from reading as more than the whole.
  return Tr(QT_TRANSLATE_NOOP("ListeningTime", "%1 of %2"))
      .arg(FormatListeningDuration(std::min(listenedMs, totalMs)),
           FormatListeningDuration(totalMs));
}

qint64 ListenedMs(const QList<qint64>& durationsMs, int chapter, qint64 positionMs) {
  qint64 listened = std::max<qint64>(positionMs, 0);
  // A chapter index past the list adds just the lengths there are; a negative one adds none.
  for (int i = 0; i < chapter && i < durationsMs.size(); ++i)
    listened += std::max<qint64>(durationsMs[i], 0);
  return listened;
}

qint64 TotalMs(const QList<qint64>& durationsMs) {
  qint64 total = 0;
  for (qint64 ms : durationsMs) {
    if (ms <= 0) return 0;
    total += ms;
  }
  return total;
}

QString FormatClock(qint64 ms) {
  const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
  const auto twoDigits = [](qint64 n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
  };
  if (seconds < 3600) return QStringLiteral("%1:%2").arg(seconds / 60).arg(twoDigits(seconds % 60));
  // 3723 seconds give 1, 3723 / 60 % 60 = 2 and 3723 % 60 = 3, so "1:02:03".
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(twoDigits(seconds / 60 % 60), twoDigits(seconds % 60));
}
