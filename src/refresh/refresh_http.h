// The refresh's HTTP GET on libcurl: one handle per worker, kept between requests so that its
// connection is reused; bounded in time and in body size, and abandoned when the refresh is
// cancelled.
//
// Threads: a client belongs to one thread at a time; the cancel flag may be set from any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

struct ServiceAnswer {
  long Status = 0;  // 0 when no answer came
  QByteArray Body;
  int RetryAfterSeconds = -1;  // the Retry-After header in seconds (a date counts from now)
  QString Error;               // why no answer came (libcurl's text), or that the body was too big
  // No answer can come by asking again: a redirect to another scheme than http and https, or an
  // address libcurl cannot use.
  bool Final = false;
};

class RefreshHttpClient {
 public:
  // How long one answer may take from the request to its last byte, by default; an answer that
  // trickles in is abandoned then, as one that stalls (below kMinBytesPerSecond for 30 s) is
  // sooner.
  static constexpr int kDefaultAnswerTimeMs = 120000;
  static constexpr long kMinBytesPerSecond = 64;

  // Asked about once a second and whenever data arrives, on the client's thread: true abandons the
  // request at once.
  using CancelCheck = std::function<bool()>;

  RefreshHttpClient(QByteArray userAgent, const std::atomic<bool>* cancel,
                    int answerTimeMs = kDefaultAnswerTimeMs);
  RefreshHttpClient(QByteArray userAgent, CancelCheck cancelled,
                    int answerTimeMs = kDefaultAnswerTimeMs);
  ~RefreshHttpClient();
  RefreshHttpClient(const RefreshHttpClient&) = delete;
  RefreshHttpClient& operator=(const RefreshHttpClient&) = delete;

  // Fetches the address (redirects followed, http and https only). A body above maxBytes ends
  // the transfer with an Error. Never throws.
  ServiceAnswer Get(const QString& url, qint64 maxBytes);

 private:
  struct Handle;
  std::unique_ptr<Handle> m_handle;
  QByteArray m_userAgent;
  CancelCheck m_cancelled;
  int m_answerTimeMs;
};
