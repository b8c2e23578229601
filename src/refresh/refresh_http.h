// The refresh's HTTP GET on libcurl: one handle per worker, kept between requests so that its
// connection is reused; bounded in time and in body size, and abandoned when the refresh is
// cancelled.
//
// Threads: a client belongs to one thread at a time; the cancel flag may be set from any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

struct ServiceAnswer {
  long Status = 0;  // 0 when no answer came
  QByteArray Body;
  int RetryAfterSeconds = -1;  // the Retry-After header in seconds (a date counts from now)
  QString Error;               // why no answer came (libcurl's text), or that the body was too big
};

class RefreshHttpClient {
 public:
  RefreshHttpClient(QByteArray userAgent, const std::atomic<bool>* cancel);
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
  const std::atomic<bool>* m_cancel;
};
