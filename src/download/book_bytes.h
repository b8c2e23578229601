// The bytes of a book on disk, each counted once. A file that is fetched again (the server
// ignored a resume, or the file changed on it) counts its new bytes in place of the old ones,
// so the progress of the book never passes its size.
//
// Threads: the owner thread of the engine.
#pragma once

#include <vector>

#include "engine/download_engine.h"

class BookBytes {
 public:
  // Takes the bytes every file of the engine holds now as counted.
  void Reset(const DownloadEngine& engine);
  // The change of the file's bytes since they were last counted (negative when it starts over),
  // and counts them.
  qint64 Update(const DownloadItem& item);

 private:
  static qint64 BytesOf(const DownloadItem& item);
  std::vector<qint64> m_counted;  // by item index
};
