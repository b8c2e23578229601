// The time-left estimate of a book.
#include "download/time_left.h"

#include <QCoreApplication>
#include <cmath>

namespace {

// Turns samples of a received byte count into a smoothed rate, and the rate into seconds and a
// text. Sample ends a measuring window once it is long enough and blends its rate into the earlier
// one. SecondsLeft and CurrentRate only read that rate, and withhold it when the count has stood
// still for kStallMs.
const char* const kContext = "DownloadWindow";
const char* const kLessThanAMinute = QT_TRANSLATE_NOOP("DownloadWindow", "less than a minute left");
const char* const kMinutes = QT_TRANSLATE_NOOP("DownloadWindow", "about %1 min left");
const char* const kHours = QT_TRANSLATE_NOOP("DownloadWindow", "about %1 h %2 min left");
const char* const kMoreThanADay = QT_TRANSLATE_NOOP("DownloadWindow", "more than a day left");

constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

}  // namespace

void TimeLeftEstimator::Sample(qint64 nowMs, qint64 downloadedBytes) {
  if (!m_started) {
    m_started = true;
    m_windowStartMs = nowMs;
    m_windowStartBytes = downloadedBytes;
    m_lastBytes = downloadedBytes;
    m_lastProgressMs = nowMs;
    return;
  }
  if (downloadedBytes != m_lastBytes) m_lastProgressMs = nowMs;
  m_lastBytes = downloadedBytes;
  const qint64 elapsed = nowMs - m_windowStartMs;
  // A sample inside the window leaves its start alone, so these bytes are counted when the window
  // ends.
  if (elapsed < kWindowMs) return;
  // A count that fell gives a rate of 0, not a negative one; elapsed is at least kWindowMs here,
  // so the division is defined.
  const double windowRate =
      double(qMax<qint64>(0, downloadedBytes - m_windowStartBytes)) * 1000.0 / double(elapsed);
  // The first rate is taken whole. After that, 1000 bytes/s followed by a window of 2000 gives 0.3
  // * 2000 + 0.7 * 1000 = 1300.
  m_rate = m_rate > 0 ? kSmoothing * windowRate + (1 - kSmoothing) * m_rate : windowRate;
  m_windowStartMs = nowMs;
  m_windowStartBytes = downloadedBytes;
}

void TimeLeftEstimator::Reset() { *this = TimeLeftEstimator(); }

std::optional<qint64> TimeLeftEstimator::SecondsLeft(qint64 nowMs, qint64 remainingBytes) const {
  if (!m_started || m_rate <= 0 || remainingBytes <= 0) return std::nullopt;
  if (nowMs - m_lastProgressMs >= kStallMs) return std::nullopt;
  // Rounded up, so a remainder never shows as 0 seconds: 1000 bytes at 300 bytes/s give 4.
  return static_cast<qint64>(std::ceil(double(remainingBytes) / m_rate));
}

double TimeLeftEstimator::CurrentRate(qint64 nowMs) const {
  if (!m_started || nowMs - m_lastProgressMs >= kStallMs) return 0;
  return m_rate;
}

QString TimeLeftText(std::optional<qint64> seconds) {
  if (!seconds) return QString();
  const auto tr = [](const char* text) { return QCoreApplication::translate(kContext, text); };
  if (*seconds < kMinute) return tr(kLessThanAMinute);
  if (*seconds >= kDay) return tr(kMoreThanADay);
  // Whole minutes, rounded to the nearest.
  const qint64 minutes = (*seconds + kMinute / 2) / kMinute;
  // Tested after rounding: 3599 s become 60 minutes and read as 1 h 0 min, not as 60 min.
  if (minutes < 60) return tr(kMinutes).arg(minutes);
  return tr(kHours).arg(minutes / 60).arg(minutes % 60);
}
