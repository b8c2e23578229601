// The single-instance guard: an advisory lock on a file in the data folder decides which start
// is the running instance; a local socket carries the hand-over.
//
// The lock file holds the running instance's state: a line "running" or "exiting", then the name
// of its socket. A later start that finds the lock taken reads it: to a running instance it hands
// over; for an exiting one it waits until the lock is free.
//
// The exchange on the socket: the running instance greets each connection with "READY" (or
// "BUSY" while another hand-over is in progress, and closes); the later start answers READY with
// one frame (a 32-bit big-endian length, then its command line as a QDataStream QStringList); the
// running instance replies "TAKEN", closes, and reports the hand-over.
#include "ui/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>
#include <cerrno>

#include "app/data_files.h"
#include "app/posix_file.h"
#include "app/termination_signals.h"

namespace {

constexpr char kReady[] = "READY";
constexpr char kBusy[] = "BUSY";
constexpr char kTaken[] = "TAKEN";
// A command line is small; a larger frame is not a hand-over.
constexpr quint32 kMaxFrameBytes = 64 * 1024;
// Both phases are as long, so that a change is one write over the other.
constexpr char kRunning[] = "running";
constexpr char kExiting[] = "exiting";
static_assert(sizeof kRunning == sizeof kExiting);
constexpr int kPollMs = 50;
constexpr qint64 kMaxLockStateBytes = 4096;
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

struct LockState {
  bool exiting = false;
  QString serverName;  // empty while the running instance has not written it yet
};

LockState ReadLockState(int fd) {
  char buffer[kMaxLockStateBytes];
  ssize_t size = -1;
  do {
    size = ::pread(fd, buffer, sizeof buffer, 0);
  } while (size < 0 && errno == EINTR);
  LockState state;
  if (size <= 0) return state;
  const QList<QByteArray> lines = QByteArray(buffer, size).split('\n');
  state.exiting = lines.value(0) == kExiting;
  if (lines.size() > 2) state.serverName = QFile::decodeName(lines.value(1));
  return state;
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(QObject* parent)
    : SingleInstanceGuard(LockFilePathIn(GetDataFolderPath()), DefaultServerName(), parent) {}

SingleInstanceGuard::SingleInstanceGuard(const QString& lockFilePath, const QString& serverName,
                                         QObject* parent)
    : QObject(parent), m_lockFilePath(lockFilePath), m_serverName(serverName) {
  m_sessionTimer.setSingleShot(true);
  connect(&m_sessionTimer, &QTimer::timeout, this, &SingleInstanceGuard::EndSession);
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (m_server) m_server->close();
  if (m_lockFd >= 0) ::close(m_lockFd);
}

QString SingleInstanceGuard::DefaultServerName() {
  const QByteArray key =
      QCryptographicHash::hash(QFile::encodeName(GetDataFolderPath()), QCryptographicHash::Sha256)
          .toHex()
          .left(16);
  const QString name =
      QStringLiteral("talewick-pro-%1-%2").arg(::getuid()).arg(QString::fromLatin1(key));
  const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtimeFolder.isEmpty() && QFileInfo(runtimeFolder).isDir()) {
    const QString path = QDir(runtimeFolder).absoluteFilePath(name + QStringLiteral(".socket"));
    if (QFile::encodeName(path).size() <= kMaxSocketPathBytes) return path;
  }
  return name;
}

QString SingleInstanceGuard::LockFilePathIn(const QString& dataFolder) {
  return dataFolder + QStringLiteral("Mervath.lock");
}

SingleInstanceGuard::Role SingleInstanceGuard::Acquire(const QStringList& commandLine) {
  Q_ASSERT(!m_server && m_lockFd < 0);
  QDir().mkpath(QFileInfo(m_lockFilePath).absolutePath());
  const QByteArray lockPath = QFile::encodeName(m_lockFilePath);
  m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A lock file this user may only read still takes the lock.
  if (m_lockFd < 0) m_lockFd = ::open(lockPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  QDeadlineTimer deadline(kHandOverTimeoutMs);
  for (;;) {
    // No lock file at all (a data folder that cannot be made): nothing to share with anybody.
    if (m_lockFd < 0 || ::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0) {
      BecomeFirst();
      return Role::First;
    }
    if (TerminationSignalPending()) return Role::NoAnswer;
    const LockState state = ReadLockState(m_lockFd);
    if (state.exiting) {
      // However long the exit takes; the hand-over wait starts afresh should it be needed.
      deadline.setRemainingTime(kHandOverTimeoutMs);
    } else if (!state.serverName.isEmpty()) {
      QLocalSocket socket;
      socket.connectToServer(state.serverName);
      if (socket.waitForConnected(int(deadline.remainingTime())))
        return HandOver(socket, commandLine, int(deadline.remainingTime()));
    }
    if (deadline.hasExpired()) return Role::NoAnswer;
    QThread::msleep(kPollMs);
  }
}

void SingleInstanceGuard::BecomeFirst() {
  WriteLockState(kRunning);
  // Whoever listened on this name without the lock has crashed.
  QLocalServer::removeServer(m_serverName);
  Listen();
}

void SingleInstanceGuard::WriteLockState(const char* phase) {
  if (m_lockFd < 0) return;
  const QByteArray state = QByteArray(phase) + '\n' + QFile::encodeName(m_serverName) + '\n';
  if (qstrcmp(phase, kRunning) == 0) {
    if (::ftruncate(m_lockFd, 0) != 0 || ::lseek(m_lockFd, 0, SEEK_SET) != 0) return;
    WriteAll(m_lockFd, state.constData(), size_t(state.size()));
  } else {
    // Over the first line only, so that a reader never sees the state cut short.
    [[maybe_unused]] const ssize_t written = ::pwrite(m_lockFd, phase, qstrlen(phase), 0);
  }
}

void SingleInstanceGuard::BeginExit() {
  if (m_server) {
    m_server->close();
    delete m_server;
    m_server = nullptr;
  }
  EndSession();
  WriteLockState(kExiting);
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
