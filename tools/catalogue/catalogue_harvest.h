// `talewick-catalogue harvest`: brings a catalogue source file up to date with the refresh's own
// fetching (refresh/catalogue_refresh.h): the books LibriVox has catalogued since the source's
// newest "catalogued" time (at least since the built-in source's time) are added to it or replace
// their lines, with their Internet Archive file lists. Single-threaded caller; blocks.
#pragma once

#include <QString>
#include <atomic>

#include "refresh/catalogue_refresh.h"

struct HarvestStats {
  qint64 Since = 0;
  qint64 Added = 0;
  qint64 Replaced = 0;
  qint64 NotReady = 0;  // items without a file list yet: left for a later harvest
};

// Rewrites the source (gzip-compressed) in place, by a complete new file moved over it. Throws
// CatalogueBuildError or RefreshError; the source is then left as it was.
HarvestStats HarvestIntoSource(const QString& sourcePath, const CatalogueRefreshOptions& options,
                               const std::atomic<bool>& cancel, qint64 since = 0);
