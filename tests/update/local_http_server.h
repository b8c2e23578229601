// A scripted HTTP/1.1 server on 127.0.0.1 (ephemeral port) for the update check's tests: it
// records every request and answers each from a per-test handler, one connection at a time.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Speaks just enough HTTP over a raw loopback socket to take a request and send back a scripted
// answer. One background thread accepts a connection, reads the whole request, stores it, calls
// the handler, then writes the reply and closes. The test thread meanwhile reads copies of the
// stored requests under a mutex and an atomic count of answers. An eventfd wakes the background
// thread from its waits, so that the destructor can join it.
struct RecordedRequest {
  QByteArray Method, Path, Headers, Body;
  // Trimming also removes the '\r' left by splitting at '\n'. The first match wins, and an absent
  // header gives an empty array.
  QByteArray Header(const QByteArray& name) const {
    for (const QByteArray& line : Headers.split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
        return line.mid(colon + 1).trimmed();
    }
    return {};
  }
};

struct ScriptedReply {
  int Status = 200;
  QByteArray Body;
  QByteArray ExtraHeaders;      // complete lines, each ending in "\r\n"
  bool Silent = false;          // keep the connection open and never answer
  bool CloseDelimited = false;  // no Content-Length: the body ends when the connection closes
};

inline ScriptedReply Reply(int status, QByteArray body, QByteArray extraHeaders = {}) {
  ScriptedReply reply;
  reply.Status = status;
  reply.Body = std::move(body);
  reply.ExtraHeaders = std::move(extraHeaders);
  return reply;
}

class LocalHttpServer {
 public:
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  explicit LocalHttpServer(Handler handler) : m_handler(std::move(handler)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is still 0, so the system picks a free one and getsockname reads it
    // back. If a call fails, Port() stays 0.
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(m_listener, 8) == 0 &&
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      m_port = ntohs(address.sin_port);
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    // Started last, because Serve() uses both descriptors at once.
    m_thread = std::thread([this] { Serve(); });
  }
  ~LocalHttpServer() {
    const uint64_t one = 1;
    // Nothing reads the eventfd, so it stays readable and every later wait also sees the stop.
    [[maybe_unused]] const auto written = ::write(m_stop, &one, sizeof one);
    m_thread.join();
    for (int fd : m_silent) ::close(fd);
    ::close(m_listener);
    ::close(m_stop);
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  quint16 Port() const { return m_port; }
  QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
  std::vector<RecordedRequest> Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }
  int AnsweredCount() const { return m_answered; }

  // A port on which nothing listens (bound once, then released).
  static quint16 UnusedPort() {
    LocalHttpServer probe([](const RecordedRequest&) { return ScriptedReply{}; });
    return probe.Port();
  }

 private:
  // Waits for the descriptor or the stop request; false when stopping.
  bool WaitReadable(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
    // Retries when a signal interrupts poll.
    while (::poll(fds, 2, -1) < 0) {
    }
    return !(fds[1].revents & POLLIN);
  }

  bool ReadRequest(int fd, RecordedRequest& request) {
    QByteArray data;
    qsizetype headerEnd = -1;
    qsizetype bodyLength = 0;
    char buffer[4096];
    // Until the blank line is found the length is unknown. With it at offset 120 and a
    // Content-Length of 7, reading goes on until 120 + 4 + 7 = 131 bytes are there.
    while (headerEnd < 0 || data.size() < headerEnd + 4 + bodyLength) {
      if (!WaitReadable(fd)) return false;
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      data.append(buffer, got);
      if (headerEnd < 0 && (headerEnd = data.indexOf("\r\n\r\n")) >= 0) {
        const QByteArray head = data.left(headerEnd);
        const qsizetype lineEnd = head.indexOf("\r\n");
        const QList<QByteArray> requestLine = head.left(lineEnd).split(' ');
        request.Method = requestLine.value(0);
        request.Path = requestLine.value(1);
        request.Headers = lineEnd < 0 ? QByteArray() : head.mid(lineEnd + 2);
        bodyLength = request.Header("Content-Length").toLongLong();
      }
    }
    request.Body = data.mid(headerEnd + 4, bodyLength);
    return true;
  }

  void Serve() {
    while (WaitReadable(m_listener)) {
      const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      RecordedRequest request;
      if (!ReadRequest(fd, request)) {
        ::close(fd);
        continue;
      }
      {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
      }
      // Runs on the server thread after the lock is released, so a handler may call Requests()
      // without deadlock.
      const ScriptedReply reply = m_handler(request);
      if (reply.Silent) {
        // Stays open until the destructor and is not counted as answered.
        m_silent.push_back(fd);
        continue;
      }
      const QByteArray length =
          reply.CloseDelimited
              ? QByteArray()
              : "Content-Length: " + QByteArray::number(reply.Body.size()) + "\r\n";
      const QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.Status) + " Scripted\r\n" +
                                  length + "Connection: close\r\n" + reply.ExtraHeaders + "\r\n" +
                                  reply.Body;
      // send may take only part of the data, so the loop continues from where it stopped.
      // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
      // test process.
      for (qsizetype sent = 0; sent < response.size();) {
        const ssize_t n =
            ::send(fd, response.constData() + sent, size_t(response.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += n;
      }
      ::close(fd);
      // Raised after the close, so a test that sees the new count knows the server is done with
      // that connection.
      ++m_answered;
    }
  }

  Handler m_handler;
  int m_listener = -1;
  int m_stop = -1;
  quint16 m_port = 0;
  std::vector<int> m_silent;  // server thread only until it is joined
  mutable std::mutex m_mutex;
  std::vector<RecordedRequest> m_requests;
  std::atomic<int> m_answered{0};
  std::thread m_thread;
};
