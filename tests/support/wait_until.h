// Polling a condition from a test's own thread while another process or thread works.
#pragma once

#include <QElapsedTimer>
#include <QThread>
#include <functional>

// Checks the condition every 50 ms until it holds (true) or timeoutMs have passed (false).
// Handles no events: for waiting on other processes and threads.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.hasExpired(timeoutMs)) return false;
    QThread::msleep(50);
  }
  return true;
}
