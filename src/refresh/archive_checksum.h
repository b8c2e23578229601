// What the Internet Archive publishes now about one file of an item: asked when a downloaded
// file does not match the catalogue, since the archive sometimes re-makes an item's files.
//
// Threads: any; each call uses a connection of its own, so several threads may ask at once.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "catalogue/catalogue_rows.h"
#include "engine/download_engine.h"

// How long the archive's answer about one file may take by default.
inline constexpr int kArchiveAnswerTimeMs = 60000;

// The item and the file name of a download address under the archive's address `base` (scheme
// and host, no trailing slash): <base>/download/<identifier>/<name>. With the archive's own base
// any of its hosts (www.archive.org, ia800.us.archive.org, ...) and either scheme count. False
// when the address is not one of the archive's files.
bool ArchiveFileOfUrl(const QString& url, const QString& base, QString* identifier, QString* name);

// Asks <base>/metadata/<identifier> for the file of the address. Nothing when the address is
// not the archive's, the archive does not answer (within answerTimeMs) or answers badly, does not
// list the file, or `cancelled` (optional, asked about once a second) turns true.
std::optional<CatalogueFileFacts> AskArchiveForFile(const QString& url, const QString& base,
                                                    const QByteArray& userAgent,
                                                    const std::function<bool()>& cancelled = {},
                                                    int answerTimeMs = kArchiveAnswerTimeMs);

// https://archive.org, or TALEWICK_ARCHIVE_URL when set.
QString ArchiveBaseForDownloads();

// The arbiter a book's engine asks when a downloaded file does not match what the catalogue says:
// the archive's current size and MD5 of the file (ArchiveBaseForDownloads), on the worker; a stop
// abandons the question at once, and an answer takes at most answerTimeMs.
DownloadEngine::ChecksumArbiter ArchiveChecksumArbiter(int answerTimeMs = kArchiveAnswerTimeMs);
