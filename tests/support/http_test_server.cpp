// The scripted HTTP/1.1 test server: plain POSIX sockets, one thread per connection.
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

// Runs a scripted HTTP server on loopback sockets for tests. Start opens the listeners and an
// accept thread; each accepted connection gets its own thread in Serve, which cuts requests out of
// the byte stream, logs them and passes them to HandleRequest. There a responder may answer first;
// otherwise NextFault picks the scripted behaviour and copies the file to send. Scripts, files,
// log, sockets and connection threads are shared under m_mutex, which is released before a reply
// is sent. Stop ends the accept thread before the connection threads and closes the listeners
// last.
struct HttpTestServer::PathState {
  bool HasFile = false;
  HttpTestFile File;
  std::vector<HttpFault> Script;
  HttpFault Default;
  int Count = 0;
};

namespace {

// send may take only part of the data, so this loops until all of it is handed over. False means
// the connection can't be used further.
bool SendAll(int fd, const char* data, qint64 size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns writing to a closed connection into an error return; otherwise SIGPIPE
    // would by default end the whole test process.
    const ssize_t sent = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= sent;
  }
  return true;
}

bool SendAll(int fd, const QByteArray& data) { return SendAll(fd, data.constData(), data.size()); }

// Port 0 lets the system choose a free port. Returns -1 on failure, with no socket left open.
int Listen(const char* address, quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &addr.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 416:
      return "Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Headers come without line ends; the extra empty line added last closes the head, so the body can
// follow directly.
QByteArray Head(int status, const QList<QByteArray>& headers) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + Reason(status) + "\r\n";
  for (const QByteArray& h : headers) head += h + "\r\n";
  return head + "\r\n";
}

// "bytes=a-" or "bytes=a-b"; false when absent or not understood.
bool ParseRange(const QByteArray& header, qint64& first) {
  if (!header.startsWith("bytes=")) return false;
  const QByteArray spec = header.mid(6);
  const int dash = spec.indexOf('-');
  // Position 0 is refused too, so the suffix form "bytes=-500" counts as no range.
  if (dash <= 0) return false;
  bool ok = false;
  // Only the start is kept: "bytes=100-199" gives 100.
  first = spec.left(dash).toLongLong(&ok);
  return ok;
}

// Discards what the client sends until it closes or the connection fails. The 50 ms poll limit
// lets the loop notice stopping even when the client stays silent.
void WaitForClose(int fd, const std::atomic<bool>& stopping) {
  char buffer[512];
  while (!stopping.load()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
  }
}

}  // namespace

// A retryAfterSeconds of 0 is still sent as a header; only negative values leave it out.
HttpFault HttpFault::StatusCode(int status, int retryAfterSeconds) {
  HttpFault f = Make(Kind::Status);
  f.Status = status;
  f.RetryAfterSeconds = retryAfterSeconds;
  return f;
}

// For Retry-After values that are not a plain number of seconds. The text wins over
// RetryAfterSeconds in HandleRequest.
HttpFault HttpFault::StatusRetryAfter(int status, const QByteArray& retryAfter) {
  HttpFault f = Make(Kind::Status);
  f.Status = status;
  f.RetryAfterText = retryAfter;
  return f;
}

// Meant for the kinds that read AfterBytes: CutClose, CutReset, Stall and ChunkedTruncated.
HttpFault HttpFault::Cut(Kind what, qint64 afterBytes) {
  HttpFault f = Make(what);
  f.AfterBytes = afterBytes;
  return f;
}

HttpFault HttpFault::RedirectTo(const QByteArray& location, int status) {
  HttpFault f = Make(Kind::Redirect);
  f.Location = location;
  f.Status = status;
  return f;
}

QByteArray HttpLoggedRequest::Header(const QByteArray& name) const {
  for (const auto& [key, value] : Headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

// Tells an absent header from one with an empty value, which Header can't.
bool HttpLoggedRequest::HasHeader(const QByteArray& name) const {
  return std::any_of(Headers.begin(), Headers.end(), [&](const auto& h) {
    return h.first.compare(name, Qt::CaseInsensitive) == 0;
  });
}

HttpTestServer::HttpTestServer() = default;

HttpTestServer::~HttpTestServer() { Stop(); }

// The first listener must come first: its port is chosen by the system and then read back for the
// second one.
bool HttpTestServer::Start() {
  m_listeners[0] = Listen("127.0.0.1", 0);
  if (m_listeners[0] < 0) return false;
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  ::getsockname(m_listeners[0], reinterpret_cast<sockaddr*>(&addr), &length);
  m_port = ntohs(addr.sin_port);
  // A failure here is tolerated: the entry stays -1, HasSecondHost reports false and AcceptLoop
  // leaves it out.
  m_listeners[1] = Listen("127.0.0.2", m_port);
  // The pipe has to exist before the accept thread starts, since that thread polls it without a
  // time limit.
  if (::pipe2(m_wakePipe, O_CLOEXEC) != 0) return false;
  m_acceptThread = std::thread([this] { AcceptLoop(); });
  return true;
}

// Does nothing when the accept thread isn't running, so a second call, such as the destructor's
// after an explicit Stop, is harmless.
void HttpTestServer::Stop() {
  if (!m_acceptThread.joinable()) return;
  m_stopping.store(true);
  const char byte = 0;
  (void)!::write(m_wakePipe[1], &byte, 1);
  // Once this thread has ended, no connection can be added, so the list taken below is complete.
  m_acceptThread.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(m_mutex);
    // Only shutdown here, which wakes a blocked send or recv; Serve closes the descriptor itself.
    // Since Serve removes and closes it under the same lock, a listed number can't already belong
    // to another socket.
    for (int fd : m_openSockets) ::shutdown(fd, SHUT_RDWR);
    // Taken out so the joins run without the lock. Serve locks m_mutex on its way out, so joining
    // while holding it would deadlock.
    connections.swap(m_connections);
  }
  for (auto& t : connections) t.join();
  for (int& fd : m_listeners)
    if (fd >= 0) ::close(std::exchange(fd, -1));
  for (int& fd : m_wakePipe)
    if (fd >= 0) ::close(std::exchange(fd, -1));
}

QString HttpTestServer::Url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QString HttpTestServer::UrlOnSecondHost(const QString& path) const {
  return QStringLiteral("http://127.0.0.2:%1%2").arg(m_port).arg(path);
}

void HttpTestServer::AddFile(const QByteArray& path, const HttpTestFile& file) {
  std::lock_guard lock(m_mutex);
  auto& state = m_paths[path];
  // AddFile, SetScript and SetDefaultFault may come in any order; whichever is first creates the
  // state. Replacing a file keeps the path's script and request count.
  if (!state) state = std::make_shared<PathState>();
  state->HasFile = true;
  state->File = file;
}

void HttpTestServer::SetScript(const QByteArray& path, std::vector<HttpFault> faults) {
  std::lock_guard lock(m_mutex);
  auto& state = m_paths[path];
  if (!state) state = std::make_shared<PathState>();
  // The count isn't reset: after three requests on this path, the next one takes element 3 of the
  // new script.
  state->Script = std::move(faults);
}

void HttpTestServer::SetDefaultFault(const QByteArray& path, const HttpFault& fault) {
  std::lock_guard lock(m_mutex);
  auto& state = m_paths[path];
  if (!state) state = std::make_shared<PathState>();
  state->Default = fault;
}

void HttpTestServer::SetResponder(HttpTestResponder responder) {
  std::lock_guard lock(m_mutex);
  m_responder = std::move(responder);
}

std::vector<HttpLoggedRequest> HttpTestServer::Requests() const {
  std::lock_guard lock(m_mutex);
  return m_log;
}

// Compares the whole path with its query, so "/a" doesn't find "/a?x=1", although NextFault serves
// both from the same state.
std::vector<HttpLoggedRequest> HttpTestServer::Requests(const QByteArray& path) const {
  std::vector<HttpLoggedRequest> result;
  // Works on the copy made by the other overload, which takes the lock; locking here as well would
  // deadlock, as the mutex isn't recursive.
  for (const auto& r : Requests())
    if (r.Path == path) result.push_back(r);
  return result;
}

int HttpTestServer::RequestCount(const QByteArray& path) const {
  return static_cast<int>(Requests(path).size());
}

QByteArray HttpTestServer::MakeContent(qint64 size, quint32 seed) {
  QByteArray data(size, Qt::Uninitialized);
  // The + 1 lets seed 0 start from 1; a state of zero would stay zero through the shifts below.
  quint32 x = seed * 2654435761u + 1;
  for (qint64 i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Takes the top byte of each state. With seed 0 the first state is 270369, which is below
    // 2^24, so the first byte is 0.
    data[i] = static_cast<char>(x >> 24);
  }
  return data;
}

void HttpTestServer::AcceptLoop() {
  for (;;) {
    pollfd fds[3] = {
        {m_wakePipe[0], POLLIN, 0}, {m_listeners[0], POLLIN, 0}, {m_listeners[1], POLLIN, 0}};
    // Without a second listener the last entry is left out of the poll.
    const nfds_t count = m_listeners[1] >= 0 ? 3 : 2;
    if (::poll(fds, count, -1) < 0 && errno != EINTR) return;
    if (m_stopping.load() || (fds[0].revents & POLLIN)) return;
    for (int i = 1; i < static_cast<int>(count); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Socket and thread are added under one lock, so Stop sees both or neither.
      std::lock_guard lock(m_mutex);
      m_openSockets.push_back(fd);
      m_connections.emplace_back([this, fd, i] { Serve(fd, i - 1); });
    }
  }
}

// Handles one connection until the client closes it, a reply asks for its end or the server stops.
// The buffer outlives each request, because one recv may bring the start of the next.
void HttpTestServer::Serve(int fd, int secondHost) {
  QByteArray buffer;
  bool keepAlive = true;
  while (keepAlive && !m_stopping.load()) {
    // The next head may already be complete in the buffer, in which case nothing is read.
    int end = buffer.indexOf("\r\n\r\n");
    while (end < 0 && !m_stopping.load()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) {
        keepAlive = false;
        break;
      }
      buffer.append(chunk, got);
      end = buffer.indexOf("\r\n\r\n");
    }
    if (end < 0) break;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.remove(0, end + 4);
    HttpLoggedRequest request;
    // value() gives an empty array for a missing part, so a malformed request line leads to an
    // empty method or path instead of an out-of-range access.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.Method = first.value(0);
    request.Path = first.value(1);
    request.SecondHost = secondHost;
    request.Received = std::chrono::steady_clock::now();
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const int colon = lines[i].indexOf(':');
      if (colon > 0)
        request.Headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    request.Host = request.Header("Host");
    {
      // Logged before answering, so a client that has its reply can count on finding the request
      // in the log.
      std::lock_guard lock(m_mutex);
      m_log.push_back(request);
    }
    keepAlive = HandleRequest(fd, request) &&
                request.Header("Connection").compare("close", Qt::CaseInsensitive) != 0;
  }
  std::lock_guard lock(m_mutex);
  m_openSockets.erase(std::remove(m_openSockets.begin(), m_openSockets.end(), fd),
                      m_openSockets.end());
  ::close(fd);
}

HttpFault HttpTestServer::NextFault(const QByteArray& path, HttpTestFile& file, bool& found) {
  std::lock_guard lock(m_mutex);
  // The query is cut off: "/a?x=1" uses the state of "/a".
  auto it = m_paths.find(path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?')));
  found = it != m_paths.end() && it->second->HasFile;
  // A path never set up is not counted; with found false it ends as a 404.
  if (it == m_paths.end()) return {};
  PathState& state = *it->second;
  const int n = state.Count++;
  // With a script of two faults, requests 0 and 1 take them and request 2 onwards gets Default.
  HttpFault fault = n < static_cast<int>(state.Script.size()) ? state.Script[static_cast<size_t>(n)]
                                                              : state.Default;
  // Changes the stored file, so later requests see the new content too.
  if (fault.Replace) {
    state.File.Body = fault.NewBody;
    state.File.ETag = fault.NewETag;
    state.File.LastModified = fault.NewLastModified;
  }
  // A copy, so the body can be sent without the lock while another thread replaces the file.
  file = state.File;
  return fault;
}

namespace {

// The size line is hexadecimal: 1024 bytes are announced as "400".
QByteArray Chunk(const QByteArray& data) {
  return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

// Ends the connection with a TCP reset instead of a clean close.
void ArmReset(int fd) {
  // Lingering on with zero seconds makes close drop unsent data and send a reset. It takes effect
  // when Serve closes the socket.
  linger option{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

// Whether an If-Range validator still names the file (strong comparison for ETags).
bool IfRangeMatches(const QByteArray& validator, const HttpTestFile& file) {
  // No If-Range header means the range applies unconditionally.
  if (validator.isEmpty()) return true;
  if (validator.startsWith('"') || validator.startsWith("W/"))
    return !validator.startsWith("W/") && validator == file.ETag;
  return !file.LastModified.isEmpty() && validator == file.LastModified;
}

}  // namespace

// Returns whether the connection may serve another request; false makes Serve close it.
bool HttpTestServer::HandleRequest(int fd, const HttpLoggedRequest& request) {
  HttpTestResponder responder;
  {
    std::lock_guard lock(m_mutex);
    // Copied so that it runs without the lock: connections can call it at once, and it may itself
    // use the server's public methods.
    responder = m_responder;
  }
  if (const std::optional<HttpTestReply> reply = responder ? responder(request) : std::nullopt) {
    if (reply->DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply->DelayMs));
    QList<QByteArray> headers = reply->Headers;
    headers.append("Content-Length: " + QByteArray::number(reply->Body.size()));
    // A HEAD reply announces the body's length but leaves the body out.
    return SendAll(
        fd, Head(reply->Status, headers) + (request.Method == "HEAD" ? QByteArray() : reply->Body));
  }
  HttpTestFile file;
  bool found = false;
  const HttpFault fault = NextFault(request.Path, file, found);
  using Kind = HttpFault::Kind;
  const QByteArray length = QByteArray::number(file.Body.size());
  // These kinds answer without the file, so they also work on a path that has only a script.
  switch (fault.What) {
    case Kind::Status: {
      const QByteArray body =
          "Error " + QByteArray::number(fault.Status) + " from the test server\n";
      QList<QByteArray> headers = {"Content-Type: text/plain",
                                   "Content-Length: " + QByteArray::number(body.size())};
      if (!fault.RetryAfterText.isEmpty())
        headers.append("Retry-After: " + fault.RetryAfterText);
      else if (fault.RetryAfterSeconds >= 0)
        headers.append("Retry-After: " + QByteArray::number(fault.RetryAfterSeconds));
      return SendAll(fd, Head(fault.Status, headers) + body);
    }
    case Kind::Redirect: {
      const QByteArray body = "Moved\n";
      return SendAll(fd, Head(fault.Status ? fault.Status : 302,
                              {"Location: " + fault.Location,
                               "Content-Length: " + QByteArray::number(body.size())}) +
                             body);
    }
    case Kind::Range416:
      return SendAll(fd, Head(416, {"Content-Range: bytes */" + length, "Content-Length: 0"}));
    case Kind::Range416Bare:
      return SendAll(fd, Head(416, {"Content-Length: 0"}));
    default:
      break;
  }
  if (!found) {
    const QByteArray body = "Not found\n";
    return SendAll(fd, Head(404, {"Content-Length: " + QByteArray::number(body.size())}) + body);
  }

  const qint64 size = file.Body.size();
  qint64 first = 0;
  bool ranged = file.HonourRange && fault.What != Kind::IgnoreRange &&
                ParseRange(request.Header("Range"), first) &&
                (!file.HonourIfRange || IfRangeMatches(request.Header("If-Range"), file));
  // A start equal to the size is refused too: for 1000 bytes, 999 is the last valid start.
  if (ranged && first >= size)
    return SendAll(fd, Head(416, {"Content-Range: bytes */" + length, "Content-Length: 0"}));
  if (fault.What == Kind::WrongOffset206) {
    // With 1000 bytes, "bytes=100-" and Offset 7, the reply starts at 107 and its Content-Range
    // says so. The cap keeps the start on the last byte at most.
    first = std::min(size - 1, (ranged ? first : 0) + fault.Offset);
    ranged = true;
  }
  // ParseRange may have set first before If-Range refused the range; the full body must then start
  // at 0.
  if (!ranged) first = 0;
  const QByteArray body = file.Body.mid(first);
  QList<QByteArray> headers = {"Accept-Ranges: bytes", "Content-Type: application/octet-stream"};
  if (file.Chunked || fault.What == Kind::ChunkedTruncated)
    headers.append("Transfer-Encoding: chunked");
  else
    headers.append("Content-Length: " + QByteArray::number(body.size()));
  if (ranged)
    headers.append("Content-Range: bytes " + QByteArray::number(first) + '-' +
                   QByteArray::number(size - 1) + '/' + length);
  if (!file.ETag.isEmpty()) headers.append("ETag: " + file.ETag);
  if (!file.LastModified.isEmpty()) headers.append("Last-Modified: " + file.LastModified);
  if (!SendAll(fd, Head(ranged ? 206 : 200, headers))) return false;
  // HEAD stops here, so faults that act on the body have no effect on it.
  if (request.Method == "HEAD") return true;

  // AfterBytes counts from the start of the part being sent, not of the file, and is capped at
  // that part's length.
  const qint64 cut = std::min<qint64>(fault.AfterBytes, body.size());
  switch (fault.What) {
    case Kind::CutClose:
      // The head has announced the full length, so the client can tell that bytes are missing when
      // the stream ends.
      SendAll(fd, body.constData(), cut);
      ::shutdown(fd, SHUT_WR);
      return false;
    case Kind::CutReset:
      SendAll(fd, body.constData(), cut);
      ArmReset(fd);
      return false;
    case Kind::Stall:
      SendAll(fd, body.constData(), cut);
      WaitForClose(fd, m_stopping);
      return false;
    case Kind::ChunkedTruncated:
      // The chunk itself is whole; the missing final chunk is what marks the body as incomplete.
      SendAll(fd, Chunk(body.left(cut)));
      ::shutdown(fd, SHUT_WR);
      return false;
    case Kind::Slow:
      // Checks m_stopping before each piece, so Stop waits for one delay at most, not for the
      // whole body.
      for (qint64 at = 0; at < body.size() && !m_stopping.load(); at += fault.SlowChunk) {
        const QByteArray piece = body.mid(at, fault.SlowChunk);
        if (!SendAll(fd, file.Chunked ? Chunk(piece) : piece)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.DelayMs));
      }
      // A chunked body needs the zero-size chunk to end, or the client would keep waiting on the
      // open connection.
      return !file.Chunked || SendAll(fd, QByteArray("0\r\n\r\n"));
    default:
      if (file.Chunked) {
        // 100000 bytes go out as chunks of 65536 and 34464.
        for (qint64 at = 0; at < body.size(); at += 65536)
          if (!SendAll(fd, Chunk(body.mid(at, 65536)))) return false;
        return SendAll(fd, QByteArray("0\r\n\r\n"));
      }
      return SendAll(fd, body);
  }
}
