// The meaning of an HTTP answer for one try of a file.
#include "engine/http_answer.h"

#include <curl/curl.h>

#include <QUrl>
#include <algorithm>
#include <string_view>

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool ParseInt(std::string_view text, qint64& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// "bytes first-last/total" or "bytes */total"; total -1 for "*". first -1 for "*/total".
bool ParseContentRange(std::string_view text, qint64& first, qint64& total) {
  text = Trim(text);
  if (text.substr(0, 6) != "bytes ") return false;
  text.remove_prefix(6);
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view range = Trim(text.substr(0, slash));
  std::string_view totalText = Trim(text.substr(slash + 1));
  total = -1;
  if (totalText != "*" && !ParseInt(totalText, total)) return false;
  first = -1;
  if (range == "*") return true;
  const size_t dash = range.find('-');
  qint64 last = 0;
  return dash != std::string_view::npos && ParseInt(range.substr(0, dash), first) &&
         ParseInt(range.substr(dash + 1), last) && last >= first;
}

bool IsRetriedStatus(long code) {
  return code == 408 || code == 429 || code == 500 || code == 502 || code == 503 || code == 504;
}

// Seconds or an HTTP date; anything else (or a date already past) leaves the usual delay.
int RetryAfterMs(std::string_view header, int maxRetryAfterMs, std::time_t now) {
  qint64 seconds = 0;
  const std::string_view text = Trim(header);
  if (!ParseInt(text, seconds)) {
    const std::time_t when = text.empty() ? -1 : curl_getdate(std::string(text).c_str(), nullptr);
    seconds = when > now ? static_cast<qint64>(when - now) : 0;
  }
  // Bounded before scaling: the header may carry up to 18 digits.
  const qint64 maxMs = std::max(0, maxRetryAfterMs);
  seconds = std::min<qint64>(seconds, maxMs / 1000 + 1);
  return static_cast<int>(std::min<qint64>(seconds * 1000, maxMs));
}

// A relative address stays on the scheme of the one it came from.
bool IsHttpAddress(std::string_view location) {
  const QString scheme =
      QUrl(QString::fromUtf8(location.data(), static_cast<qsizetype>(location.size()))).scheme();
  return scheme.isEmpty() || scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
         scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

TryDecision Failed(TryStep step, const QString& text, long code, const RemoteFile& known) {
  TryDecision d;
  d.Step = step;
  d.File = known;
  d.Text = text;
  d.Code = static_cast<int>(code);
  return d;
}

TryDecision StartOver(const QString& text, long code) {
  TryDecision d = Failed(TryStep::Retry, text, code, {});
  d.StartOver = true;
  return d;
}

TryDecision Writing(qint64 offset, const RemoteFile& file) {
  TryDecision d;
  d.Offset = offset;
  d.File = file;
  return d;
}

TryDecision Completed(const RemoteFile& file) {
  TryDecision d;
  d.Step = TryStep::Complete;
  d.File = file;
  return d;
}

TryDecision DecidePartial(const HttpAnswer& answer, qint64 from, const RemoteFile& known) {
  qint64 first = 0, total = -1;
  if (!ParseContentRange(answer.ContentRange, first, total) || first < 0)
    return Failed(TryStep::Retry, QStringLiteral("Invalid Content-Range in a partial answer"), 206,
                  known);
  if (first != from)
    return Failed(
        TryStep::Retry,
        QStringLiteral("The server sent bytes from %1 instead of %2").arg(first).arg(from), 206,
        known);
  const QString etag = QString::fromStdString(answer.ETag);
  const QString lastModified = QString::fromStdString(answer.LastModified);
  const bool sizeChanged = total >= 0 && known.Size > 0 && total != known.Size;
  // A server that ignores If-Range still tells by its validators that the file changed.
  const bool etagChanged = !known.ETag.isEmpty() && !etag.isEmpty() && known.ETag != etag;
  const bool dateChanged = known.ETag.isEmpty() && !known.LastModified.isEmpty() &&
                           !lastModified.isEmpty() && known.LastModified != lastModified;
  if (sizeChanged || etagChanged || dateChanged)
    return StartOver(QStringLiteral("The file changed on the server"), 206);
  RemoteFile file = known;
  if (!etag.isEmpty() || !lastModified.isEmpty()) {
    file.ETag = etag;
    file.LastModified = lastModified;
  }
  if (total >= 0) file.Size = total;
  return Writing(from, file);
}

TryDecision DecideRangeNotSatisfiable(const HttpAnswer& answer, qint64 from,
                                      const RemoteFile& known) {
  qint64 first = 0, total = -1;
  if (!ParseContentRange(answer.ContentRange, first, total)) total = -1;
  // Complete only when the server's length agrees with the one learnt earlier, if any.
  const qint64 size = known.Size > 0 ? known.Size : total;
  if (size > 0 && from == size && (total < 0 || total == size)) {
    RemoteFile file = known;
    file.Size = size;
    return Completed(file);
  }
  // The asked range lies beyond the file as the server sees it: the bytes on disk do not belong
  // to it any more (or cannot be checked), so the next try fetches the whole file.
  return StartOver(QStringLiteral("HTTP error %1").arg(answer.Status), answer.Status);
}

}  // namespace

TryDecision DecideStart(qint64 disk, qint64 recorded, const RemoteFile& known) {
  const qint64 from = disk < 0 ? 0 : std::min(disk, recorded);
  if (known.Size > 0 && from == known.Size) return Completed(known);
  return Writing(from, known);
}

QString IfRangeValidator(const RemoteFile& known) {
  const bool strongETag = !known.ETag.isEmpty() && !known.ETag.startsWith(QLatin1String("W/"));
  return strongETag ? known.ETag : known.LastModified;
}

TryDecision DecideAnswer(const HttpAnswer& answer, qint64 from, const RemoteFile& known,
                         int maxRetryAfterMs, std::time_t now) {
  const long code = answer.Status;
  const QString status = QStringLiteral("HTTP error %1").arg(code);
  if (code == 200) {  // the whole file, also when a range was asked for
    qint64 length = -1;
    if (!ParseInt(Trim(answer.ContentLength), length)) length = -1;
    const RemoteFile whole = {std::max<qint64>(0, length), QString::fromStdString(answer.ETag),
                              QString::fromStdString(answer.LastModified)};
    if (from > 0 && known.Size > 0 && length != known.Size) {
      // In answer to a resume, the whole file counts only at the length known for it: without
      // a length the body could end early and pass for complete. Another length means another
      // file: the next try asks for it whole.
      if (length < 0) return Writing(0, {known.Size, whole.ETag, whole.LastModified});
      return StartOver(QStringLiteral("The server sent a whole file of another length"), 200);
    }
    return Writing(0, whole);
  }
  if (code == 206) return DecidePartial(answer, from, known);
  if (code == 416) return DecideRangeNotSatisfiable(answer, from, known);
  if (IsRetriedStatus(code)) {
    TryDecision d = Failed(TryStep::Retry, status, code, known);
    d.RetryAfterMs = RetryAfterMs(answer.RetryAfter, maxRetryAfterMs, now);
    return d;
  }
  if (code >= 400) return Failed(TryStep::Fail, status, code, known);
  // libcurl follows redirects to http and https itself and refuses any other scheme.
  if (code >= 300 && code < 400 && !answer.Location.empty() && !IsHttpAddress(answer.Location))
    return Failed(TryStep::Fail,
                  QStringLiteral("The server redirected to an address that is not http or https"),
                  code, known);
  return Failed(TryStep::Fail, QStringLiteral("Unexpected HTTP status %1").arg(code), code, known);
}

TryDecision DecideBody(const RemoteFile& file, qint64 received, bool ended) {
  if (file.Size > 0 && received > file.Size)
    return StartOver(QStringLiteral("The server sent more than the file's length"), 0);
  if (!ended) return Writing(received, file);
  if (file.Size <= 0) {  // no length announced: a clean end is the end
    RemoteFile whole = file;
    whole.Size = received;
    return Completed(whole);
  }
  if (received == file.Size) return Completed(file);
  return Failed(TryStep::Retry, QStringLiteral("The transfer ended before the end of the file"), 0,
                file);
}

void AddHeaderLine(HttpAnswer& answer, std::string_view line) {
  if (line.substr(0, 5) == "HTTP/") {  // a new answer (after a redirect): forget the last one
    answer = HttpAnswer();
    return;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = Trim(line.substr(colon + 1));
  auto is = [&](std::string_view header) {
    return name.size() == header.size() &&
           std::equal(name.begin(), name.end(), header.begin(), [](char a, char b) {
             return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
           });
  };
  if (is("content-range"))
    answer.ContentRange.assign(value);
  else if (is("content-length"))
    answer.ContentLength.assign(value);
  else if (is("location"))
    answer.Location.assign(value);
  else if (is("etag"))
    answer.ETag.assign(value);
  else if (is("last-modified"))
    answer.LastModified.assign(value);
  else if (is("retry-after"))
    answer.RetryAfter.assign(value);
}
