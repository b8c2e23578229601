// The update check's HTTP exchange on libcurl: one form post, bounded in time, redirects and
// reply size, every failure giving no value.
#include "update/update_request.h"

#if defined(TALEWICK_UPDATE_CHECK)

#include "app/curl_easy.h"

namespace {

// A release number is a few characters; anything larger is not an answer to the check.
constexpr qsizetype kMaxReplyBytes = 64 * 1024;
constexpr long kMaxRedirects = 5;

size_t CollectReply(char* data, size_t size, size_t count, void* userData) {
  auto* reply = static_cast<QByteArray*>(userData);
  const size_t bytes = size * count;
  // Returning a short count makes libcurl abort the transfer.
  if (bytes > size_t(kMaxReplyBytes - reply->size())) return 0;
  reply->append(data, qsizetype(bytes));
  return bytes;
}

bool ConfigurePost(CURL* curl, const UpdatePost& post, QByteArray* reply) {
  const QByteArray& body = post.Body;
  bool ok = curl_easy_setopt(curl, CURLOPT_URL, post.Url.constData()) == CURLE_OK;
  // The body is copied so that nothing depends on the lifetime of the caller's array.
  ok = ok && curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size())) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.constData()) == CURLE_OK;
  // Signals cannot carry time-outs in a program with several threads.
  ok = ok && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
#if LIBCURL_VERSION_NUM >= 0x075500
  ok = ok && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
#endif
  ok = ok && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, post.ConnectTimeoutMs) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, post.TotalTimeoutMs) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L) == CURLE_OK;
  ok = ok &&
       curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxReplyBytes)) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectReply) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEDATA, reply) == CURLE_OK;
  return ok;
}

}  // namespace

std::optional<QByteArray> PostUpdateRequest(const UpdatePost& post) {
  try {
    const CurlEasy curl = MakeCurlEasy();
    QByteArray reply;
    if (!curl || !ConfigurePost(curl.get(), post, &reply)) return std::nullopt;
    if (curl_easy_perform(curl.get()) != CURLE_OK) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) return std::nullopt;
    return reply;
  } catch (...) {
    return std::nullopt;
  }
}

#else

std::optional<QByteArray> PostUpdateRequest(const UpdatePost&) { return std::nullopt; }

#endif
