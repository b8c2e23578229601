// GET requests for the refresh.
#include "refresh/refresh_http.h"

#include <curl/curl.h>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <algorithm>

#include "app/curl_global.h"

namespace {

constexpr long kConnectTimeoutMs = 30000;
constexpr long kStallSeconds = 30;

// What the libcurl callbacks share during one Get. Body and Cancelled are borrowed from that call
// and its client, so a Transfer must not outlive the call.
struct Transfer {
  QByteArray* Body;
  qint64 MaxBytes;
  bool TooBig = false;
  int RetryAfter = -1;
  const RefreshHttpClient::CancelCheck* Cancelled;
};

// An empty CancelCheck means the request cannot be cancelled. It is tested first because calling
// an empty std::function throws, and an exception must not pass through libcurl's C code.
bool IsCancelled(const Transfer* transfer) {
  return *transfer->Cancelled && (*transfer->Cancelled)();
}

size_t WriteBody(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const size_t bytes = size * count;
  if (IsCancelled(transfer)) return 0;
  // Checked before appending, so Body never grows past MaxBytes: with a limit of 1000 and 900
  // bytes held, a chunk of 100 still fits and one of 200 is refused whole. TooBig lets Get tell
  // this end from a cancelled one, since both return 0.
  if (transfer->Body->size() + qint64(bytes) > transfer->MaxBytes) {
    transfer->TooBig = true;
    return 0;  // a short count ends the transfer
  }
  transfer->Body->append(data, qsizetype(bytes));
  return bytes;
}

// Reads both forms of the header: "120" gives 120 and a negative count gives 0, while a date gives
// the seconds from now, held between 0 and 3600. Text that is neither gives -1, the same as no
// header.
int RetryAfterValue(const QByteArray& value) {
  bool ok = false;
  const int seconds = value.trimmed().toInt(&ok);
  if (ok) return seconds < 0 ? 0 : seconds;
  const QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(value.trimmed()),
                                                 QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
  if (!when.isValid()) return -1;
  QDateTime utc = when;
  // The format matches "GMT" as plain letters, so the parsed time counts as local. Setting the
  // zone keeps the clock reading and only changes what it refers to; converting to UTC instead
  // would shift the wait by the machine's offset.
  utc.setTimeZone(QTimeZone::utc());
  const qint64 wait = QDateTime::currentDateTimeUtc().secsTo(utc);
  return int(std::clamp<qint64>(wait, 0, 3600));
}

// libcurl passes one header line at a time without a terminating zero, hence the explicit length.
// The full count must be returned whatever the line holds, since any other value ends the
// transfer.
size_t ReadHeader(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const QByteArray line(data, qsizetype(size * count));
  const qsizetype colon = line.indexOf(':');
  if (colon > 0 && line.left(colon).trimmed().compare("Retry-After", Qt::CaseInsensitive) == 0)
    transfer->RetryAfter = RetryAfterValue(line.mid(colon + 1));
  else if (line.startsWith("HTTP/"))
    transfer->RetryAfter = -1;  // a new answer (after a redirect) starts afresh
  return size * count;
}

// A result other than 0 abandons the transfer. This covers the times when WriteBody is not called,
// such as while connecting or waiting for the first byte.
int Progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return IsCancelled(static_cast<const Transfer*>(context)) ? 1 : 0;
}

}  // namespace

// Defined here so that the header needs no libcurl types; the client's destructor is defined in
// this file too, because unique_ptr can delete a Handle only where the type is complete.
struct RefreshHttpClient::Handle {
  struct Deleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  };
  std::unique_ptr<CURL, Deleter> Curl;
};

RefreshHttpClient::RefreshHttpClient(QByteArray userAgent, const std::atomic<bool>* cancel,
                                     int answerTimeMs)
    : RefreshHttpClient(
          std::move(userAgent),
          cancel == nullptr ? CancelCheck() : CancelCheck([cancel] { return cancel->load(); }),
          answerTimeMs) {}

// The answer time is raised to at least 1 ms because libcurl takes a timeout of 0 as no limit at
// all. Global initialisation must come before curl_easy_init, whose null result on failure is
// reported by Get.
RefreshHttpClient::RefreshHttpClient(QByteArray userAgent, CancelCheck cancelled, int answerTimeMs)
    : m_handle(std::make_unique<Handle>()),
      m_userAgent(std::move(userAgent)),
      m_cancelled(std::move(cancelled)),
      m_answerTimeMs(std::max(1, answerTimeMs)) {
  EnsureCurlGlobalInit();
  m_handle->Curl.reset(curl_easy_init());
}

RefreshHttpClient::~RefreshHttpClient() = default;

ServiceAnswer RefreshHttpClient::Get(const QString& url, qint64 maxBytes) {
  ServiceAnswer answer;
  CURL* curl = m_handle->Curl.get();
  if (curl == nullptr) {
    answer.Error = QStringLiteral("libcurl could not start");
    return answer;
  }
  Transfer transfer{&answer.Body, maxBytes, false, -1, &m_cancelled};
  const QByteArray address = url.toUtf8();
  curl_easy_setopt(curl, CURLOPT_URL, address.constData());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, m_userAgent.constData());
  // Keeps libcurl from using signals for its timeouts, which would disturb a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // The first list limits the address asked for, the second the targets of redirects; both are
  // needed, as an http answer may point to another scheme.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(m_answerTimeMs));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kMinBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  // libcurl leaves the progress callback off by default, so without this line Progress would never
  // be called.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  const CURLcode rc = curl_easy_perform(curl);
  // The handle lives on for the next request while transfer ends with this call, so its pointers
  // are taken out again.
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
  // Looked at before rc: refusing a chunk makes libcurl report a write error, which would hide the
  // real reason behind a general text.
  if (transfer.TooBig) {
    answer.Error = QStringLiteral("the answer is larger than %1 bytes").arg(maxBytes);
    answer.Body.clear();
    return answer;
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    answer.Error = QStringLiteral("no whole answer within %1 s").arg(m_answerTimeMs / 1000.0);
    answer.Body.clear();
    return answer;
  }
  if (rc != CURLE_OK) {
    answer.Error = QString::fromUtf8(curl_easy_strerror(rc));
    answer.Final = rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT ||
                   rc == CURLE_TOO_MANY_REDIRECTS || rc == CURLE_NOT_BUILT_IN;
    answer.Body.clear();
    return answer;
  }
  // A status such as 404 or 503 is no Error here: the answer comes back with its Status, Body and
  // RetryAfterSeconds, and the caller judges it. After redirects the status is that of the last
  // answer.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.Status);
  answer.RetryAfterSeconds = transfer.RetryAfter;
  return answer;
}
