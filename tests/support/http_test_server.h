// A small scripted HTTP/1.1 server for tests: serves deterministic files on 127.0.0.1 (and the
// same port on 127.0.0.2 for cross-host redirects) on an ephemeral port, with faults chosen per
// path and per request number, and a log of every request received.
//
// Threads: the server runs its own accept and connection threads. All public members may be
// called from the test's thread at any time; the log and the scripts are guarded by a mutex.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// What the server does with one request of a path.
struct HttpFault {
  enum class Kind {
    None,             // serve normally (Range and If-Range honoured unless the file says not)
    IgnoreRange,      // 200 with the whole body whatever the Range header says
    Status,           // answer Status with a small text body (and Retry-After when set)
    Range416,         // 416 with "Content-Range: bytes */<length>"
    Range416Bare,     // 416 without Content-Range
    WrongOffset206,   // 206 starting Offset bytes after the asked position
    CutClose,         // announce the full length, send AfterBytes of the body, close cleanly
    CutReset,         // the same, but reset the connection (RST)
    Stall,            // send AfterBytes of the body, then nothing until the client gives up
    Slow,             // send the body in SlowChunk pieces, DelayMs apart
    Redirect,         // Status (302 unless set) with Location
    ChunkedTruncated  // chunked encoding, stop after AfterBytes without the last chunk
  };
  Kind What = Kind::None;
  int Status = 0;
  int RetryAfterSeconds = -1;  // -1: no Retry-After header
  QByteArray RetryAfterText;   // when not empty, sent as the Retry-After value instead
  qint64 AfterBytes = 0;
  qint64 Offset = 7;
  int SlowChunk = 1024;
  int DelayMs = 0;
  QByteArray Location;  // absolute or relative
  // Applied before answering: the file's body and validators are replaced (content changes).
  bool Replace = false;
  QByteArray NewBody;
  QByteArray NewETag;
  QByteArray NewLastModified;

  static HttpFault Make(Kind what) {
    HttpFault f;
    f.What = what;
    return f;
  }
  static HttpFault StatusCode(int status, int retryAfterSeconds = -1);
  static HttpFault StatusRetryAfter(int status, const QByteArray& retryAfter);
  static HttpFault Cut(Kind what, qint64 afterBytes);
  static HttpFault RedirectTo(const QByteArray& location, int status = 302);
};

struct HttpTestFile {
  QByteArray Body;
  QByteArray ETag;          // sent when not empty (quoted as given)
  QByteArray LastModified;  // sent when not empty
  bool HonourRange = true;
  bool HonourIfRange = true;  // false: Range is served even when If-Range no longer matches
  bool Chunked = false;       // Transfer-Encoding: chunked instead of Content-Length
};

struct HttpLoggedRequest {
  QByteArray Method;
  QByteArray Path;
  QByteArray Host;  // the Host header
  QList<std::pair<QByteArray, QByteArray>> Headers;
  int SecondHost = 0;  // 1 when received on 127.0.0.2
  // When the request's head had arrived (for the gaps between tries).
  std::chrono::steady_clock::time_point Received;
  // The first header of that name (case-insensitive), empty when absent.
  QByteArray Header(const QByteArray& name) const;
  bool HasHeader(const QByteArray& name) const;
};

// A reply made by a responder (see HttpTestServer::SetResponder); Content-Length is added.
struct HttpTestReply {
  int Status = 200;
  QList<QByteArray> Headers;  // "Name: value"
  QByteArray Body;
  int DelayMs = 0;  // waited before answering (latency)
};

// Makes the reply for a request, or none to let the files and scripts answer it. Runs on the
// server's connection threads, several at once.
using HttpTestResponder = std::function<std::optional<HttpTestReply>(const HttpLoggedRequest&)>;

class HttpTestServer {
 public:
  HttpTestServer();
  ~HttpTestServer();  // stops
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  // Listens on 127.0.0.1 with an ephemeral port (and on 127.0.0.2 with the same port when the
  // system allows it). False when listening failed.
  bool Start();
  void Stop();
  quint16 Port() const { return m_port; }
  bool HasSecondHost() const { return m_listeners[1] >= 0; }
  // "http://127.0.0.1:<port>" + path; UrlOnSecondHost uses 127.0.0.2.
  QString Url(const QString& path) const;
  QString UrlOnSecondHost(const QString& path) const;

  void AddFile(const QByteArray& path, const HttpTestFile& file);
  // Request n (0-based, counted per path) gets faults[n]; later requests are served normally.
  void SetScript(const QByteArray& path, std::vector<HttpFault> faults);
  // Every request gets this fault (after the script has run out).
  void SetDefaultFault(const QByteArray& path, const HttpFault& fault);
  // Requests (path with query) go to the responder first.
  void SetResponder(HttpTestResponder responder);

  std::vector<HttpLoggedRequest> Requests() const;
  std::vector<HttpLoggedRequest> Requests(const QByteArray& path) const;
  int RequestCount(const QByteArray& path) const;

  // Deterministic pseudo-random content of `size` bytes for `seed`.
  static QByteArray MakeContent(qint64 size, quint32 seed = 1);

 private:
  struct PathState;
  void AcceptLoop();
  void Serve(int fd, int secondHost);
  bool HandleRequest(int fd, const HttpLoggedRequest& request);
  HttpFault NextFault(const QByteArray& path, HttpTestFile& file, bool& found);

  mutable std::mutex m_mutex;
  int m_listeners[2] = {-1, -1};
  int m_wakePipe[2] = {-1, -1};
  quint16 m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_acceptThread;
  std::vector<std::thread> m_connections;
  std::vector<int> m_openSockets;
  std::map<QByteArray, std::shared_ptr<PathState>> m_paths;
  std::vector<HttpLoggedRequest> m_log;
  HttpTestResponder m_responder;
};
