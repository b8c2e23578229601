// The sleep timer.
#include "player/sleep_timer.h"

#include <QDeadlineTimer>
#include <algorithm>

// Keeps the timer as a mode and an absolute deadline, so the time left is worked out from the
// clock whenever it is asked for.
qint64 SleepTimer::SteadyNowMs() {
  return QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs() / 1000000;
}

void SleepTimer::AfterMinutes(int minutes) {
  m_mode = Mode::AfterTime;
  m_minutes = std::max(minutes, 1);
  // Widened before multiplying: an int product would overflow above 35,791 minutes.
  m_deadlineMs = m_clock() + qint64(m_minutes) * 60000;
}

qint64 SleepTimer::RemainingMs() const {
  if (m_mode != Mode::AfterTime) return -1;
  return std::max<qint64>(0, m_deadlineMs - m_clock());
}
