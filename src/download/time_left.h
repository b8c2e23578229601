// The time left of a book, from a smoothed transfer rate, and its text for the download window.
// Qt Core only; the caller supplies the clock, so the estimate is the same for the same samples.
//
// Threads: one thread (the user-interface thread in the program); no locking.
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class TimeLeftEstimator {
 public:
  // The rate is measured over windows of at least this long, and smoothed across them.
  static constexpr qint64 kWindowMs = 1000;
  // Weight of the newest window in the smoothed rate (0 to 1).
  static constexpr double kSmoothing = 0.3;
  // No byte for this long: the transfer is stalled and the time left is not known.
  static constexpr qint64 kStallMs = 5000;

  // The book's received bytes so far at the time nowMs (any monotonic clock, milliseconds).
  // The first sample after Reset only sets the starting point.
  void Sample(qint64 nowMs, qint64 downloadedBytes);
  // Forgets the rate (after a pause, a resume or an error).
  void Reset();

  // Seconds left for remainingBytes at the smoothed rate, as of nowMs; nothing while no rate is
  // known yet, while stalled, or when nothing (or an unknown amount) remains.
  std::optional<qint64> SecondsLeft(qint64 nowMs, qint64 remainingBytes) const;
  // The smoothed rate in bytes per second; 0 while unknown.
  double Rate() const { return m_rate; }
  // The rate to show as of nowMs: the smoothed rate, or 0 while it is not known yet or the
  // transfer is stalled, so that no figure outlives the bytes it was measured on.
  double CurrentRate(qint64 nowMs) const;

 private:
  bool m_started = false;
  qint64 m_windowStartMs = 0;
  qint64 m_windowStartBytes = 0;
  qint64 m_lastBytes = 0;
  qint64 m_lastProgressMs = 0;  // when the byte count last grew
  double m_rate = 0;            // bytes per second, 0 while no window has ended
};

// "less than a minute left", "about 12 min left", "about 2 h 5 min left", "more than a day left";
// empty for nothing.
QString TimeLeftText(std::optional<qint64> seconds);
