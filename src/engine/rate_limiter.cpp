// The shared speed limit.
#include "engine/rate_limiter.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

qint64 SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A tenth of a second's worth of bytes, but at least kMinBurst: 1,000,000 bytes per second gives
// 100,000, while 102,400 gives 10,240, raised to 16,384.
double Capacity(qint64 limit) {
  return double(std::max(limit * RateLimiter::kBurstMs / 1000, RateLimiter::kMinBurst));
}

}  // namespace

RateLimiter::RateLimiter()
    : RateLimiter(SteadyNs,
                  [](qint64 ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }) {}

RateLimiter::RateLimiter(Clock clock, Sleep sleep)
    : m_clock(std::move(clock)), m_sleep(std::move(sleep)), m_last(m_clock()) {}

void RateLimiter::Refill(qint64 now) {
  const qint64 limit = Limit();
  if (limit > 0 && now > m_last)
    m_tokens = std::min(Capacity(limit), m_tokens + double(limit) * double(now - m_last) / 1e9);
  // Moves on even without a limit, so that unlimited time is not credited once a limit is set; it
  // never goes back, which would credit a stretch twice.
  m_last = std::max(m_last, now);
}

void RateLimiter::SetLimit(qint64 bytesPerSecond) {
  const std::lock_guard lock(m_mutex);
  // Before the new limit is stored, so that the time already gone is credited at the old one.
  Refill(m_clock());
  const qint64 limit = std::max<qint64>(0, bytesPerSecond);
  m_limit.store(limit, std::memory_order_relaxed);
  // A debt made under the old limit is paid at the new one; no limit forgets it. A new limit
  // starts with a full bucket only if the old one was full.
  m_tokens = limit == 0 ? 0 : std::min(m_tokens, Capacity(limit));
}

void RateLimiter::Take(qint64 bytes) {
  const std::lock_guard lock(m_mutex);
  if (Limit() == 0) return;
  Refill(m_clock());
  m_tokens -= double(bytes);
}

qint64 RateLimiter::WaitNs() {
  const std::lock_guard lock(m_mutex);
  const qint64 limit = Limit();
  if (limit == 0) return 0;
  Refill(m_clock());
  if (m_tokens >= 0) return 0;
  // A debt of 50,000 bytes at 100,000 per second gives 500,000,001 ns; the extra one makes up for
  // the fraction cut off by the cast.
  return qint64(-m_tokens * 1e9 / double(limit)) + 1;
}

bool RateLimiter::Throttle(qint64 bytes, const std::function<bool()>& stop) {
  if (Limit() == 0) return true;
  Take(bytes);
  return Wait(stop);
}

bool RateLimiter::Wait(const std::function<bool()>& stop) {
  // The debt is worked out anew after each step, since other transfers may have drawn or the limit
  // changed; the mutex is free during the sleep.
  for (qint64 wait = WaitNs(); wait > 0; wait = WaitNs()) {
    if (stop && stop()) return false;
    m_sleep(std::min(wait, kStepNs));
  }
  return true;
}

RateLimiter& SharedRateLimiter() {
  static RateLimiter limiter;
  return limiter;
}
