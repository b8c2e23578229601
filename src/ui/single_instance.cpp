// The single-instance guard over QLocalServer / QLocalSocket.
//
// The exchange: the running instance greets each connection with "READY" (or "BUSY" while
// another hand-over is in progress, and closes); the later start answers READY with one frame
// (a 32-bit big-endian length, then its command line as a QDataStream QStringList); the running
// instance replies "TAKEN", closes, and reports the hand-over.
#include "ui/single_instance.h"

#include <unistd.h>

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QtEndian>

namespace {

constexpr char kReady[] = "READY";
constexpr char kBusy[] = "BUSY";
constexpr char kTaken[] = "TAKEN";
// A command line is small; a larger frame is not a hand-over.
constexpr quint32 kMaxFrameBytes = 64 * 1024;
constexpr int kLockWaitMs = 5000;
// sun_path holds 108 bytes including the terminating NUL.
constexpr qsizetype kMaxSocketPathBytes = 100;

QByteArray Frame(const QStringList& commandLine) {
  QByteArray payload;
  QDataStream stream(&payload, QIODevice::WriteOnly);
  stream.setVersion(QDataStream::Qt_6_0);
  stream << commandLine;
  QByteArray frame(4, '\0');
  qToBigEndian(quint32(payload.size()), frame.data());
  return frame + payload;
}

// One line (without its end) within the deadline; false on time-out or a closed connection.
bool ReadLine(QLocalSocket& socket, const QDeadlineTimer& deadline, QByteArray& line) {
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(int(deadline.remainingTime())) && !socket.canReadLine())
      return false;
  }
  line = socket.readLine(64).trimmed();
  return true;
}

void Send(QLocalSocket* socket, const char* line) {
  socket->write(QByteArray(line) + '\n');
  socket->flush();
}

// Closes after the pending bytes are out and frees the socket once it is closed.
void CloseWhenWritten(QLocalSocket* socket) {
  QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  socket->disconnectFromServer();
  if (socket->state() == QLocalSocket::UnconnectedState) socket->deleteLater();
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(QObject* parent)
    : SingleInstanceGuard(DefaultServerName(), parent) {}

SingleInstanceGuard::SingleInstanceGuard(const QString& serverName, QObject* parent)
    : QObject(parent), m_serverName(serverName) {
  m_sessionTimer.setSingleShot(true);
  connect(&m_sessionTimer, &QTimer::timeout, this, &SingleInstanceGuard::EndSession);
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (m_server) m_server->close();
}

QString SingleInstanceGuard::DefaultServerName() {
  const QString name = QStringLiteral("talewick-pro-%1").arg(::getuid());
  const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtimeFolder.isEmpty() && QFileInfo(runtimeFolder).isDir()) {
    const QString path = QDir(runtimeFolder).absoluteFilePath(name + QStringLiteral(".socket"));
    if (QFile::encodeName(path).size() <= kMaxSocketPathBytes) return path;
  }
  return name;
}

QString SingleInstanceGuard::LockFilePath() const {
  const QString socketPath = QDir::isAbsolutePath(m_serverName)
                                 ? m_serverName
                                 : QDir::temp().absoluteFilePath(m_serverName);
  return socketPath + QStringLiteral(".lock");
}

SingleInstanceGuard::Role SingleInstanceGuard::Acquire(const QStringList& commandLine) {
  Q_ASSERT(!m_server);
  // Held from the attempt to connect until this start listens, so that of two simultaneous
  // first starts the second finds the first listening instead of removing its socket.
  QLockFile lock(LockFilePath());
  // Without the lock the start goes on unserialised.
  (void)lock.tryLock(kLockWaitMs);
  const QDeadlineTimer deadline(kHandOverTimeoutMs);
  QLocalSocket socket;
  socket.connectToServer(m_serverName);
  if (socket.waitForConnected(int(deadline.remainingTime()))) {
    lock.unlock();
    return HandOver(socket, commandLine, int(deadline.remainingTime()));
  }
  switch (socket.error()) {
    case QLocalSocket::ConnectionRefusedError:  // a socket nobody listens on: a crashed instance
      QLocalServer::removeServer(m_serverName);
      break;
    case QLocalSocket::ServerNotFoundError:
      break;
    case QLocalSocket::SocketTimeoutError:  // an instance that does not accept: alive but stuck
      return Role::NoAnswer;
    default:
      break;
  }
  Listen();
  return Role::First;
}

SingleInstanceGuard::Role SingleInstanceGuard::HandOver(QLocalSocket& socket,
                                                        const QStringList& commandLine,
                                                        int timeoutMs) {
  const QDeadlineTimer deadline(qMax(timeoutMs, 0));
  QByteArray greeting;
  if (!ReadLine(socket, deadline, greeting)) return Role::NoAnswer;
  if (greeting == kBusy) return Role::Busy;
  if (greeting != kReady) return Role::NoAnswer;
  socket.write(Frame(commandLine));
  QByteArray reply;
  if (!ReadLine(socket, deadline, reply) || reply != kTaken) return Role::NoAnswer;
  return Role::HandedOver;
}

void SingleInstanceGuard::Listen() {
  m_server = new QLocalServer(this);
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::AcceptConnections);
  if (!m_server->listen(m_serverName)) {
    delete m_server;
    m_server = nullptr;
  }
}

void SingleInstanceGuard::AcceptConnections() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    if (m_session) {
      Send(socket, kBusy);
      CloseWhenWritten(socket);
    } else {
      StartSession(socket);
    }
  }
}

void SingleInstanceGuard::StartSession(QLocalSocket* socket) {
  m_session = socket;
  m_sessionData.clear();
  connect(socket, &QLocalSocket::readyRead, this, &SingleInstanceGuard::ReadSession);
  connect(socket, &QLocalSocket::disconnected, this, &SingleInstanceGuard::EndSession);
  // A start that connects and then says nothing must not keep the guard busy for ever.
  m_sessionTimer.start(kHandOverTimeoutMs);
  Send(socket, kReady);
}

void SingleInstanceGuard::ReadSession() {
  if (!m_session) return;
  m_sessionData += m_session->readAll();
  if (m_sessionData.size() < 4) return;
  const quint32 length = qFromBigEndian<quint32>(m_sessionData.constData());
  if (length > kMaxFrameBytes) {
    EndSession();
    return;
  }
  if (m_sessionData.size() < qsizetype(4 + length)) return;
  QDataStream stream(m_sessionData.mid(4, length));
  stream.setVersion(QDataStream::Qt_6_0);
  QStringList commandLine;
  stream >> commandLine;
  if (stream.status() != QDataStream::Ok) {
    EndSession();
    return;
  }
  Send(m_session, kTaken);
  EndSession();
  Q_EMIT NewInstanceLoad(commandLine);
}

void SingleInstanceGuard::EndSession() {
  m_sessionTimer.stop();
  m_sessionData.clear();
  if (QLocalSocket* socket = m_session) {
    m_session = nullptr;
    socket->disconnect(this);
    CloseWhenWritten(socket);
  }
}
