// Sliding-window transfer rate.
#include "engine/rate_meter.h"

#include <algorithm>
#include <utility>

RateMeter::RateMeter(std::function<Clock::time_point()> clock) : m_clock(std::move(clock)) {
  Restart();
}

void RateMeter::Restart() {
  m_origin = m_clock();
  m_bytes.fill(0);
  m_current = 0;
}

double RateMeter::Add(qint64 bytes) {
  const qint64 ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(m_clock() - m_origin).count();
  const qint64 bucket = ms / kBucketMs;
  // Empties the buckets that time has passed over since the last call, as they still hold counts
  // from an earlier round; after a long pause one full round is enough.
  for (qint64 b = m_current + 1; b <= bucket && b <= m_current + kBuckets; ++b)
    m_bytes[static_cast<size_t>(b % kBuckets)] = 0;
  m_current = std::max(m_current, bucket);
  m_bytes[static_cast<size_t>(bucket % kBuckets)] += bytes;
  qint64 sum = 0;
  for (qint64 value : m_bytes) sum += value;
  // The newest bucket is only partly over: at 2350 ms the window spans 19 full buckets plus 50 ms,
  // so 1950 ms.
  const qint64 span = std::max<qint64>(
      kBucketMs, std::min<qint64>(ms, (kBuckets - 1) * kBucketMs + ms % kBucketMs));
  return static_cast<double>(sum) * 1000.0 / static_cast<double>(span);
}
