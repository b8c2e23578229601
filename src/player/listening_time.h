// The texts of listening time: "2 h 10 min", and "Listened: 2 h 10 min of 7 h 3 min" for the
// places that show how far a book has been listened to. Qt Core only.
#pragma once

#include <QList>
#include <QString>

// "7 h 3 min", "45 min", "0 min": whole minutes, truncated. Negative counts as 0.
QString FormatListeningDuration(qint64 ms);

// "Listened: %1 of %2" with both durations; only "Listened: %1" when totalMs is not known (0).
QString ListenedText(qint64 listenedMs, qint64 totalMs);
// The same without the word, for a column headed "Listened": "2 h 10 min of 7 h 3 min".
QString ListenedAmount(qint64 listenedMs, qint64 totalMs);

// The time listened when the chapter at index is at positionMs: the chapters before it in full
// plus the position. Chapters of unknown length (0) count as 0.
qint64 ListenedMs(const QList<qint64>& durationsMs, int chapter, qint64 positionMs);

// The sum of the lengths; 0 when any length is unknown (a partial sum would mislead).
qint64 TotalMs(const QList<qint64>& durationsMs);

// A place or length as a clock reads: "4:05", "1:02:03". Negative counts as 0.
QString FormatClock(qint64 ms);
