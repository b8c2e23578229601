// The self-pipe behind InstallTerminationSignalHandlers.
#include "app/termination_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <utility>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// [0] is written by the signal handler, [1] read on the user-interface thread. Both ends are
// non-blocking: a handler must never block, and a full pipe already holds a pending signal.
// They stay open until the process ends, since a signal may arrive at any moment.
int g_signalPipe[2] = {-1, -1};
// A signal has been read from the pipe (user-interface thread).
bool g_signalDelivered = false;

extern "C" void OnTerminationSignal(int signalNumber) {
  const int savedErrno = errno;
  const char byte = char(signalNumber);
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
  errno = savedErrno;
}

// Owned by the QCoreApplication; reads the pipe and runs the callback at most once per arming.
class TerminationSignalRelay : public QObject {
 public:
  explicit TerminationSignalRelay(QObject* parent)
      : QObject(parent), m_notifier(g_signalPipe[1], QSocketNotifier::Read, this) {
    connect(&m_notifier, &QSocketNotifier::activated, this, [this] { Deliver(); });
  }
  void Arm(std::function<void()> onSignal) { m_onSignal = std::move(onSignal); }
  void Disarm() { m_onSignal = nullptr; }

 private:
  void Deliver() {
    char buffer[64];
    while (::read(g_signalPipe[1], buffer, sizeof buffer) > 0) g_signalDelivered = true;
    // Taken out first: the callback may run a nested event loop in which another signal arrives.
    const std::function<void()> onSignal = std::exchange(m_onSignal, nullptr);
    if (onSignal) onSignal();
  }

  QSocketNotifier m_notifier;
  std::function<void()> m_onSignal;
};

QPointer<TerminationSignalRelay> g_relay;

bool InstallHandlers() {
  if (g_signalPipe[0] >= 0) return true;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
    return false;
  struct sigaction action = {};
  action.sa_handler = &OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : kSignals) sigaddset(&action.sa_mask, signalNumber);
  action.sa_flags = SA_RESTART;
  for (const int signalNumber : kSignals) ::sigaction(signalNumber, &action, nullptr);
  return true;
}

}  // namespace

bool InstallTerminationSignalHandlers(std::function<void()> onSignal) {
  QCoreApplication* application = QCoreApplication::instance();
  Q_ASSERT(application && QThread::currentThread() == application->thread());
  if (!application || !InstallHandlers()) return false;
  if (!g_relay) g_relay = new TerminationSignalRelay(application);
  g_relay->Arm(std::move(onSignal));
  return true;
}

void SwallowTerminationSignals() {
  if (g_relay) g_relay->Disarm();
}

bool TerminationSignalPending() {
  char byte = 0;
  return g_signalPipe[1] >= 0 && ::recv(g_signalPipe[1], &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

bool TerminationRequested() { return g_signalDelivered || TerminationSignalPending(); }
