// The update check's HTTP exchange with the maker's site, on libcurl.
#pragma once

#include <optional>

#include "update/update_check.h"

// Performs the exchange on the calling thread and returns the parsed reply; no value on any
// failure (no connection, a final status of 400 or above, too many redirects, a reply body over
// 64 KiB, a time-out, a body that is not a release number). Throws nothing. Any thread but the
// user-interface thread, since it blocks for up to TotalTimeoutMs.
std::optional<qint32> FetchReleaseNumber(const UpdateCheckOptions& options);
