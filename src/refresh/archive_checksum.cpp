// Asking the Internet Archive for the facts it publishes about one file.
#include "refresh/archive_checksum.h"

#include <QUrl>

#include "refresh/catalogue_refresh.h"
#include "refresh/refresh_http.h"
#include "refresh/service_answers.h"

namespace {

// Finds out what the archive currently lists for one downloaded file. ArchiveFileOfUrl splits the
// download address into an item and a file name, AskArchiveForFile fetches the item's metadata and
// looks the name up in it, and ArchiveChecksumArbiter wraps both in a function for the download
// engine. A failure at any step gives an empty result, not an exception raised here.
constexpr qint64 kMaxMetadataBytes = 32 << 20;

// For archive.org itself the scheme is ignored and subdomains count, but an explicit port does
// not; for another base, scheme, host and port must all be equal.
bool SameServer(const QUrl& url, const QUrl& base) {
  if (base.host() == QLatin1String("archive.org") && base.port() < 0)
    return (url.host() == QLatin1String("archive.org") ||
            url.host().endsWith(QLatin1String(".archive.org"))) &&
           url.port() < 0;
  return url.scheme() == base.scheme() && url.host() == base.host() && url.port() == base.port();
}

}  // namespace

bool ArchiveFileOfUrl(const QString& url, const QString& base, QString* identifier, QString* name) {
  const QUrl address(url, QUrl::StrictMode);
  const QUrl server(base, QUrl::StrictMode);
  if (!address.isValid() || !server.isValid() || !SameServer(address, server)) return false;
  if (!address.query().isEmpty() || !address.fragment().isEmpty()) return false;
  // The path is split while still percent-encoded, so that an encoded slash is not taken for a
  // separator. "/download/abc/ch%2001.mp3" gives the item "abc" and the name "ch 01.mp3".
  QString prefix = server.path(QUrl::FullyEncoded);
  while (prefix.endsWith(QLatin1Char('/'))) prefix.chop(1);
  prefix += QStringLiteral("/download/");
  const QString path = address.path(QUrl::FullyEncoded);
  if (!path.startsWith(prefix)) return false;
  const QString rest = path.mid(prefix.size());
  const qsizetype slash = rest.indexOf(QLatin1Char('/'));
  // Both parts must be non-empty. Only the first slash separates them, so the name may hold
  // further slashes for files in subfolders.
  if (slash <= 0 || slash + 1 >= rest.size()) return false;
  const QString item = QUrl::fromPercentEncoding(rest.left(slash).toUtf8());
  const QString file = QUrl::fromPercentEncoding(rest.mid(slash + 1).toUtf8());
  // The identifier has to be a single path segment, and decoding can bring in a slash: "a%2Fb"
  // becomes "a/b".
  if (item == QLatin1String(".") || item == QLatin1String("..") || item.contains(QLatin1Char('/')))
    return false;
  if (identifier != nullptr) *identifier = item;
  if (name != nullptr) *name = file;
  return true;
}

std::optional<CatalogueFileFacts> AskArchiveForFile(const QString& url, const QString& base,
                                                    const QByteArray& userAgent,
                                                    const std::function<bool()>& cancelled,
                                                    int answerTimeMs) {
  QString identifier, name;
  if (!ArchiveFileOfUrl(url, base, &identifier, &name)) return std::nullopt;
  RefreshHttpClient client(userAgent, cancelled, answerTimeMs);
  const ServiceAnswer answer = client.Get(ArchiveMetadataUrl(base, identifier), kMaxMetadataBytes);
  if (answer.Status == 0) return std::nullopt;
  const ArchiveItem item = ReadArchiveMetadata(answer.Status, answer.Body);
  if (item.What != ArchiveItem::Kind::Files) return std::nullopt;
  for (const CatalogueFileFacts& file : item.Files) {
    if (file.Name == name) return file;
  }
  return std::nullopt;
}

QString ArchiveBaseForDownloads() {
  return CatalogueRefreshOptions::DefaultArchiveBaseForRefresh();
}

DownloadEngine::ChecksumArbiter ArchiveChecksumArbiter(int answerTimeMs) {
  // The base is read once, when the arbiter is made, and captured by value, so the function may
  // outlive this call.
  return [base = ArchiveBaseForDownloads(), answerTimeMs](
             const QString& url,
             const std::function<bool()>& stopped) -> std::optional<PublishedFile> {
    const std::optional<CatalogueFileFacts> file = AskArchiveForFile(
        url, base, CatalogueRefreshOptions::RefreshUserAgent(), stopped, answerTimeMs);
    if (!file) return std::nullopt;
    // A size the archive does not give is passed on as 0.
    return PublishedFile{file->Size.value_or(0), file->Md5};
  };
}
