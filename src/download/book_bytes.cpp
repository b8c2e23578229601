// Counting the bytes of a book once.
#include "download/book_bytes.h"

// Remembers the last byte count seen for each item, so that callers can add up the changes Update
// returns; only the first segment counts, and an item without segments has 0.
qint64 BookBytes::BytesOf(const DownloadItem& item) {
  const ResourceState& state = item.ResourceState();
  return state.Count() > 0 ? state.Item(0).BytesProceed() : 0;
}

void BookBytes::Reset(const DownloadEngine& engine) {
  m_counted.assign(static_cast<size_t>(engine.Count()), 0);
  for (int i = 0; i < engine.Count(); ++i)
    m_counted[static_cast<size_t>(i)] = BytesOf(*engine.Item(i));
}

qint64 BookBytes::Update(const DownloadItem& item) {
  const auto index = static_cast<size_t>(item.Index());
  if (index >= m_counted.size()) m_counted.resize(index + 1, 0);
  const qint64 now = BytesOf(item);
  // An item that falls from 500 bytes to 100 gives -400.
  const qint64 change = now - m_counted[index];
  m_counted[index] = now;
  return change;
}
