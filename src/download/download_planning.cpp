// Book folders, file order and progress texts of a download.
#include "download/download_planning.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/common_helpers.h"

// Makes the folder path of a book from its title, and makes figures and sentences for the user
// from a download's sizes, speeds, checks and errors. BookFolderPath takes the name from
// BookFolderName and has LimitFolderNameLength cut it; CreateBookFolder then creates the folder
// and is the one function here that changes the disk. FailureWords sorts an error into words and
// detail: FailureReason joins both for a failed file, while RetryWaitText uses the words alone.
// The functions share no state, so their results depend on their arguments, the locale and, for a
// retry, the time left.
QString BookFolderName(const QString& title, bool* mended) {
  QString name = ReplaceInvalidFileNameChars(title, QLatin1Char('_'));
  name.replace(QChar(0), QLatin1Char('_'));
  // The trimmed copy serves the test only; a name that passes keeps its outer blanks.
  const QString trimmed = name.trimmed();
  const bool unsafe =
      trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String("..");
  // The length is kept: ".." becomes "__" and three blanks become "___".
  if (unsafe) name = name.isEmpty() ? QStringLiteral("_") : QString(name.size(), QLatin1Char('_'));
  if (mended != nullptr) *mended = unsafe;
  return name;
}

namespace {

// File systems refuse names longer than NAME_MAX (255) bytes. Cuts |name| to that many bytes of
// UTF-8 without splitting a character (a surrogate pair counts as one), then drops blanks and
// dots left at the end, unless nothing else would remain.
QString LimitFolderNameLength(const QString& name) {
  constexpr qsizetype kMaxBytes = 255;
  if (name.toUtf8().size() <= kMaxBytes) return name;
  qsizetype bytes = 0;
  qsizetype end = 0;
  while (end < name.size()) {
    // A high surrogate without its partner is taken alone, so the loop moves on even in malformed
    // text.
    const bool pair = name.at(end).isHighSurrogate() && end + 1 < name.size() &&
                      name.at(end + 1).isLowSurrogate();
    const qsizetype length = pair ? 2 : 1;
    const qsizetype size = name.mid(end, length).toUtf8().size();
    // Stops before the character that would not fit: of two-byte letters 127 are kept (254 bytes),
    // as one more would make 256.
    if (bytes + size > kMaxBytes) break;
    bytes += size;
    end += length;
  }
  QString cut = name.left(end);
  qsizetype kept = cut.size();
  while (kept > 0 && (cut.at(kept - 1).isSpace() || cut.at(kept - 1) == QLatin1Char('.'))) --kept;
  // If only blanks and dots were left, the cut name stays as it is, so the result is not empty.
  if (kept > 0) cut.truncate(kept);
  return cut;
}

}  // namespace

QString BookFolderPath(const QString& destinationFolder, const QString& title) {
  // Clean ("./", "../", doubled separators resolved): the folder is kept in the records of
  // unfinished books, and a restart takes only clean folders for ones this program made.
  QString path = destinationFolder.isEmpty() ? QString() : QDir::cleanPath(destinationFolder);
  // cleanPath drops a trailing separator except for the root, so "/books/" and "/books" both give
  // "/books/", and "/" is not doubled.
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path + LimitFolderNameLength(BookFolderName(title)) + QLatin1Char('/');
}

bool CreateBookFolder(const QString& destinationFolder, const QString& bookFolder) {
  // BookFolderPath turns an empty destination into a folder directly under the root; this check
  // keeps mkpath from trying to create it.
  if (destinationFolder.isEmpty()) return false;
  if (!QDir().mkpath(bookFolder)) return false;
  return QFileInfo(bookFolder).isDir();
}

QString CouldNotCreateDirectoryText(const QString& bookFolder) {
  return QStringLiteral(
             "Couldn't create directory '%1'. Please call the Settings dialog window and specify "
             "a valid destination folder path.")
      .arg(bookFolder);
}

void SortFileURIs(QStringList& uris) {
  QCollator collator{QLocale()};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Digits are compared as text, so "10.mp3" comes before "2.mp3".
  collator.setNumericMode(false);
  std::stable_sort(uris.begin(), uris.end(), [&collator](const QString& a, const QString& b) {
    return collator.compare(a, b) < 0;
  });
}

// Whole-number arithmetic where the product fits: 1500 of 4000 bytes gives 1500000 / 4000 = 375. A
// negative byte count ends at 0 through the clamp.
qint64 ProgressPosition(qint64 downloadedBytes, qint64 overallSize) {
  if (overallSize <= 0) return 0;
  qint64 scaled = 0;
  if (!qMulOverflow(downloadedBytes, qint64(1000), &scaled))
    return std::clamp(scaled / overallSize, qint64(0), qint64(1000));
  // Beyond 9.2 PB the product leaves 64 bits; the clamp hides the lost precision.
  const long double ratio = static_cast<long double>(downloadedBytes) * 1000 / overallSize;
  // The limits are tested before the cast, because converting a value outside the range of qint64
  // is undefined.
  return ratio <= 0 ? 0 : ratio >= 1000 ? 1000 : static_cast<qint64>(ratio);
}

QString DownloadCaption(int percent, const QString& title) {
  return QStringLiteral("%1% %2").arg(QString::number(percent), title);
}

QString DownloadedText(qint64 downloadedBytes, qint64 overallSize, int percent) {
  return QStringLiteral("Downloaded: %1 of %2 (%3%)")
      .arg(FormatByteSize(downloadedBytes), FormatByteSize(overallSize), QString::number(percent));
}

QString TransferRateText(double bytesPerSecond) {
  const double truncated = std::trunc(bytesPerSecond);
  qint64 rate = 0;
  // Not-a-number, infinite and negative speeds stay at 0. The bound lies just under the largest
  // qint64, so the cast cannot overflow; 999.9 becomes 999.
  if (std::isfinite(truncated) && truncated > 0)
    rate =
        truncated >= 9.2e18 ? std::numeric_limits<qint64>::max() : static_cast<qint64>(truncated);
  return QStringLiteral("Transfer rate: %1").arg(FormatTransferRate(rate));
}

namespace {

// The reason of a failure in words, and the engine's own text where the words leave it out.
struct Reason {
  QString Words;
  QString Detail;
};

// One number carries three kinds of error: 100 and above is read as an HTTP status, -1 with a
// matching text as a local error, and the listed small codes as libcurl's. Detail stays empty
// where the words already say everything.
Reason FailureWords(const QString& errorText, int errorCode) {
  if (errorCode >= 100) {  // an HTTP status
    switch (errorCode) {
      case 404:
      case 410:
        return {QStringLiteral("the server has no such file (HTTP %1)").arg(errorCode), {}};
      case 401:
      case 403:
        return {QStringLiteral("the server refuses to give out the file (HTTP %1)").arg(errorCode),
                {}};
      default:
        // 408 and 429 are grouped with the 5xx codes, apart from the other 4xx. So 503 reads "not
        // answering properly", while 416 falls through to "the server answered HTTP 416".
        if (errorCode >= 500 || errorCode == 408 || errorCode == 429)
          return {QStringLiteral("the server is not answering properly (HTTP %1)").arg(errorCode),
                  {}};
        return {QStringLiteral("the server answered HTTP %1").arg(errorCode), {}};
    }
  }
  switch (errorCode) {  // libcurl's codes
    case 5:             // could not resolve the proxy
    case 6:             // could not resolve the host
    case 7:             // could not connect
      return {QStringLiteral("cannot reach the server"), errorText};
    case 28:  // timed out
      return {QStringLiteral("the server stopped answering"), errorText};
    case 18:  // partial file
    case 52:  // empty reply
    case 55:  // send error
    case 56:  // receive error
      return {QStringLiteral("the connection to the server broke off"), errorText};
    case 35:  // TLS handshake
    case 60:  // certificate not verified
      return {QStringLiteral("cannot make a secure connection to the server"), errorText};
    default:
      break;
  }
  // No errno is passed in, so the system's own message is searched for in the text. This works
  // only if the text holds strerror's wording in the same language.
  const auto mentions = [&errorText](int error) {
    return errorText.contains(QString::fromLocal8Bit(std::strerror(error)));
  };
  // A used-up quota (EDQUOT) counts as a full disk.
  if (errorCode == -1 && (mentions(ENOSPC) || mentions(EDQUOT)))
    return {QStringLiteral("the disk is full"), errorText};
  if (errorCode == -1 && (mentions(EACCES) || mentions(EROFS) || mentions(EPERM)))
    return {QStringLiteral("the book folder cannot be written"), errorText};
  // The engine's text becomes the words themselves; with Detail empty, FailureReason does not
  // print it twice.
  return {errorText, {}};
}

QString FailureReason(const QString& errorText, int errorCode) {
  const Reason reason = FailureWords(errorText, errorCode);
  return reason.Detail.isEmpty() ? reason.Words
                                 : QStringLiteral("%1 (%2)").arg(reason.Words, reason.Detail);
}

}  // namespace

QString FileFailureText(const QString& fileName, const QString& errorText, int errorCode) {
  // Both values go into one arg() call, so a "%2" inside a file name is not taken for a
  // placeholder.
  return QStringLiteral("%1: %2").arg(fileName, FailureReason(errorText, errorCode));
}

// One unchecked file, or no checked file at all, leaves the plain "Finished!". With 10 files
// matched by checksum and 2 by size the text is "Finished! All files verified (2 by size only)."
QString FinishedText(const BookCheck& check) {
  if (check.Unchecked > 0 || check.ByChecksum + check.BySize == 0)
    return QStringLiteral("Finished!");
  if (check.BySize == 0) return QStringLiteral("Finished! All files verified.");
  return QStringLiteral("Finished! All files verified (%1 by size only).").arg(check.BySize);
}

QString FinishedHint(const BookCheck& check) {
  // The same condition as in FinishedText; the two must change together, so that the hint appears
  // exactly when the status says verified.
  if (check.Unchecked > 0 || check.ByChecksum + check.BySize == 0) return {};
  const QString all = QStringLiteral(
      "Every file matches the size and MD5 checksum that the Internet Archive publishes for it.");
  if (check.BySize == 0) return all;
  return QStringLiteral(
             "Every file matches what the Internet Archive publishes for it: %1 by size and MD5 "
             "checksum, %2 by size alone (no checksum is published for them).")
      .arg(check.ByChecksum)
      .arg(check.BySize);
}

QString RetryWaitText(const RetryWait& wait) {
  QString words = FailureWords(wait.ErrorText, wait.ErrorCode).Words;
  // Also keeps words[0] below from reaching into an empty string.
  if (words.isEmpty()) words = QStringLiteral("The last try failed");
  words[0] = words[0].toUpper();
  // Rounded up: 19001 ms gives 20 s and 1 ms gives 1 s, so "trying again now" appears only once no
  // time is left.
  const qint64 seconds = (wait.Due.remainingTime() + 999) / 1000;
  const QString when = seconds > 0 ? QStringLiteral("trying again in %1 s").arg(seconds)
                                   : QStringLiteral("trying again now");
  return QStringLiteral("%1 \u2014 %2 (try %3 of %4)")
      .arg(words, when, QString::number(wait.NextTry), QString::number(wait.TryCount));
}

// On equal times the earlier item wins, as only a strictly sooner one replaces it. The result
// points to the engine's item and is not a copy.
const DownloadItem* WaitingItem(const DownloadEngine& engine) {
  const DownloadItem* soonest = nullptr;
  for (int i = 0; i < engine.Count(); ++i) {
    const DownloadItem* item = engine.Item(i);
    const RetryWait& wait = item->ResourceState().Retry;
    if (!item->IsBusy() || !wait.Waiting()) continue;
    if (soonest == nullptr || wait.Due < soonest->ResourceState().Retry.Due) soonest = item;
  }
  return soonest;
}
