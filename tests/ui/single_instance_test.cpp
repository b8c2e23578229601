// The single-instance guard: hand-over, a busy first instance, a stale socket, a first instance
// that does not answer, and the whole program started twice as two real processes.
#include "ui/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <cstring>
#include <future>
#include <thread>

#include "app/preferences.h"
#include "support/catalogue_fixture.h"
#include "support/sandbox.h"

namespace {

using Role = SingleInstanceGuard::Role;

// Runs a later start's Acquire on a thread of its own while this thread serves the first one.
Role AcquireOnOtherThread(const QString& name, const QStringList& commandLine = {}) {
  std::future<Role> role = std::async(std::launch::async, [name, commandLine] {
    SingleInstanceGuard later(name, nullptr);
    return later.Acquire(commandLine);
  });
  while (role.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return role.get();
}

// A socket file that nobody listens on, as a crashed instance leaves it.
void LeaveStaleSocket(const QString& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray encoded = QFile::encodeName(path);
  ASSERT_LT(size_t(encoded.size()), sizeof(address.sun_path));
  std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  ASSERT_TRUE(QFileInfo::exists(path));
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  QString Name() const { return sandbox.Path(QStringLiteral("runtime/guard.socket")); }
  TestSandbox sandbox;
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsCommandLineToTheFirst) {
  SingleInstanceGuard first(Name(), nullptr);
  ASSERT_EQ(first.Acquire(), Role::First);
  QSignalSpy loads(&first, &SingleInstanceGuard::NewInstanceLoad);
  const QStringList commandLine{QStringLiteral("talewick-pro"), QStringLiteral("--ignored")};
  EXPECT_EQ(AcquireOnOtherThread(Name(), commandLine), Role::HandedOver);
  ASSERT_TRUE(loads.count() == 1 || loads.wait(2000));
  EXPECT_EQ(loads.at(0).at(0).toStringList(), commandLine);
  // And again: the first instance goes on taking hand-overs.
  EXPECT_EQ(AcquireOnOtherThread(Name()), Role::HandedOver);
  EXPECT_TRUE(loads.count() == 2 || loads.wait(2000));
}

TEST_F(SingleInstanceTest, AStartDuringAnotherHandOverEndsWithoutHandingOver) {
  SingleInstanceGuard first(Name(), nullptr);
  ASSERT_EQ(first.Acquire(), Role::First);
  QSignalSpy loads(&first, &SingleInstanceGuard::NewInstanceLoad);
  QLocalSocket pending;
  pending.connectToServer(Name());
  ASSERT_TRUE(pending.waitForConnected(2000));
  for (int i = 0; i < 400 && !pending.canReadLine(); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_TRUE(pending.canReadLine());
  EXPECT_EQ(pending.readLine().trimmed(), QByteArray("READY"));
  EXPECT_EQ(AcquireOnOtherThread(Name()), Role::Busy);
  pending.disconnectFromServer();
  QTest::qWait(50);
  EXPECT_EQ(AcquireOnOtherThread(Name()), Role::HandedOver);
  EXPECT_TRUE(loads.count() == 1 || loads.wait(2000));
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedInstanceDoesNotBlockTheNextStart) {
  LeaveStaleSocket(Name());
  SingleInstanceGuard first(Name(), nullptr);
  EXPECT_EQ(first.Acquire(), Role::First);
  EXPECT_EQ(AcquireOnOtherThread(Name()), Role::HandedOver);
}

TEST_F(SingleInstanceTest, AFirstInstanceThatNeverAnswersIsLeftAfterTheWait) {
  QLocalServer silent;  // accepts, says nothing
  ASSERT_TRUE(silent.listen(Name()));
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(AcquireOnOtherThread(Name()), Role::NoAnswer);
  EXPECT_GE(clock.elapsed(), SingleInstanceGuard::kHandOverTimeoutMs - 100);
}

TEST_F(SingleInstanceTest, DefaultNameIsPrivateToTheUserInTheRuntimeFolder) {
  const QString name = SingleInstanceGuard::DefaultServerName();
  EXPECT_TRUE(name.startsWith(sandbox.Path(QStringLiteral("runtime/")))) << name.toStdString();
  EXPECT_TRUE(name.contains(QString::number(::getuid())));
}

// The program itself, twice: the second start hands over and ends with 0, the first keeps
// running and ends with 0 on SIGTERM; after a crash the next start is the first again.
class TwoProcessesTest : public SingleInstanceTest {
 protected:
  void SetUp() override {
    // The program finds both files in its working folder; no update check is armed.
    BuildCatalogueFixture(sandbox.Root());
    IniFilePath = sandbox.Path(QStringLiteral("Mervath.ini"));
    EnableInstantSearch = true;
    DestinationFolderPath = sandbox.Path(QStringLiteral("books/"));
    DoubleClickListItemAction = 0;
    CheckForUpdates = false;
    SavePreferences();
  }

  std::unique_ptr<QProcess> Start() {
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral(TALEWICK_RUNTIME_DIR "/talewick-pro"));
    process->setWorkingDirectory(sandbox.Root());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
  }

  // Waits until the first instance listens.
  bool WaitListening() {
    const QString socket = SingleInstanceGuard::DefaultServerName();
    for (int i = 0; i < 600; ++i) {
      QLocalSocket probe;
      probe.connectToServer(socket);
      if (probe.waitForConnected(100)) {
        probe.disconnectFromServer();
        return true;
      }
      QTest::qWait(50);
    }
    return false;
  }
};

TEST_F(TwoProcessesTest, ASecondStartHandsOverAndEndsWithZero) {
  const std::unique_ptr<QProcess> first = Start();
  ASSERT_TRUE(WaitListening());
  // Let the first instance finish showing its window before the hand-over.
  QTest::qWait(300);
  const std::unique_ptr<QProcess> second = Start();
  ASSERT_TRUE(second->waitForFinished(30000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_EQ(first->state(), QProcess::Running);

  ::kill(pid_t(first->processId()), SIGTERM);
  ASSERT_TRUE(first->waitForFinished(30000));
  EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(TwoProcessesTest, AfterACrashTheNextStartRuns) {
  const std::unique_ptr<QProcess> crashed = Start();
  ASSERT_TRUE(WaitListening());
  ::kill(pid_t(crashed->processId()), SIGKILL);
  ASSERT_TRUE(crashed->waitForFinished(10000));
  ASSERT_TRUE(QFileInfo::exists(SingleInstanceGuard::DefaultServerName()));

  const std::unique_ptr<QProcess> next = Start();
  ASSERT_TRUE(WaitListening());
  EXPECT_EQ(next->state(), QProcess::Running);
  ::kill(pid_t(next->processId()), SIGTERM);
  ASSERT_TRUE(next->waitForFinished(30000));
  EXPECT_EQ(next->exitCode(), 0);
}

}  // namespace
