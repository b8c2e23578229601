// The sleep timer: playback stops after a number of minutes or at the end of the chapter. The
// clock is injected so that tests move time themselves. Qt Core only.
//
// Threads: one thread at a time. The timer does not run by itself: its owner asks Expired on
// its own ticks, so nothing fires behind the owner's back.
#pragma once

#include <QtGlobal>
#include <functional>

class SleepTimer {
 public:
  // Milliseconds on a steady clock.
  using Clock = std::function<qint64()>;
  enum class Mode { Off, AfterTime, EndOfChapter };

  // The steady clock of the process.
  static qint64 SteadyNowMs();

  explicit SleepTimer(Clock clock = &SteadyNowMs) : m_clock(std::move(clock)) {}

  void Off() { m_mode = Mode::Off; }
  // Stops playback minutes from now (minutes > 0).
  void AfterMinutes(int minutes);
  void AtEndOfChapter() { m_mode = Mode::EndOfChapter; }

  Mode CurrentMode() const { return m_mode; }
  // The minutes last given to AfterMinutes.
  int Minutes() const { return m_minutes; }
  // Milliseconds left in AfterTime mode (never negative); -1 in the other modes.
  qint64 RemainingMs() const;
  // In AfterTime mode: whether the time is up.
  bool Expired() const { return m_mode == Mode::AfterTime && RemainingMs() == 0; }

 private:
  Clock m_clock;
  Mode m_mode = Mode::Off;
  qint64 m_deadlineMs = 0;
  int m_minutes = 0;
};
