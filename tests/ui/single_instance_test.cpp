// The single-instance guard: hand-over, a busy first instance, a stale socket, a first instance
// that does not answer, and the whole program started twice as two real processes.
#include "ui/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstring>
#include <future>
#include <thread>

#include "app/ini_file.h"
#include "app/preferences.h"
#include "catalogue/catalogue_database.h"
#include "support/catalogue_fixture.h"
#include "support/sandbox.h"

namespace {

using Role = SingleInstanceGuard::Role;

QString LockOf(const QString& name) { return name + QStringLiteral(".lock"); }

// Runs a later start's Acquire on a thread of its own while this thread serves the first one.
Role AcquireOnOtherThread(const QString& name, const QStringList& commandLine = {}) {
  std::future<Role> role = std::async(std::launch::async, [name, commandLine] {
    SingleInstanceGuard later(LockOf(name), name, nullptr);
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
  SingleInstanceGuard first(LockOf(Name()), Name(), nullptr);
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
  SingleInstanceGuard first(LockOf(Name()), Name(), nullptr);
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
  // The first instance has let go of the pending start once it has freed its socket.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return first.findChildren<QLocalSocket*>().isEmpty(); }, 10000));
  EXPECT_EQ(AcquireOnOtherThread(Name()), Role::HandedOver);
  EXPECT_TRUE(loads.count() == 1 || loads.wait(2000));
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedInstanceDoesNotBlockTheNextStart) {
  LeaveStaleSocket(Name());
  SingleInstanceGuard first(LockOf(Name()), Name(), nullptr);
  EXPECT_EQ(first.Acquire(), Role::First);
  EXPECT_EQ(AcquireOnOtherThread(Name()), Role::HandedOver);
}

TEST_F(SingleInstanceTest, AFirstInstanceThatNeverAnswersIsLeftAfterTheWait) {
  // The running instance holds the lock and names its socket, which accepts and says nothing.
  SingleInstanceGuard stuck(LockOf(Name()), Name() + QStringLiteral("-own"), nullptr);
  ASSERT_EQ(stuck.Acquire(), Role::First);
  QLocalServer::removeServer(Name() + QStringLiteral("-own"));
  QLocalServer silent;
  ASSERT_TRUE(silent.listen(Name() + QStringLiteral("-own")));
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(AcquireOnOtherThread(Name()), Role::NoAnswer);
  EXPECT_GE(clock.elapsed(), SingleInstanceGuard::kHandOverTimeoutMs - 100);
}

TEST_F(SingleInstanceTest, DefaultNameIsPrivateToTheUserInTheRuntimeFolder) {
  const QString name = SingleInstanceGuard::DefaultServerName();
  EXPECT_TRUE(name.startsWith(sandbox.Path(QStringLiteral("runtime/")))) << name.toStdString();
  EXPECT_TRUE(name.contains(QString::number(::getuid())));
  // Keyed to the data folder: another data folder, another name.
  const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", sandbox.Path(QStringLiteral("other-data")).toUtf8());
  EXPECT_NE(SingleInstanceGuard::DefaultServerName(), name);
  qputenv("XDG_DATA_HOME", dataHome);
}

// The lock decides, not the socket: a start that finds the lock held by a running instance whose
// socket it cannot reach (another runtime folder, or the running one could not listen) ends
// instead of running beside it.
TEST_F(SingleInstanceTest, TheLockKeepsALaterStartOutEvenWithoutASocket) {
  SingleInstanceGuard first(LockOf(Name()), Name(), nullptr);
  ASSERT_EQ(first.Acquire(), Role::First);
  QLocalServer::removeServer(Name());  // as if it could not listen
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(AcquireOnOtherThread(Name() + QStringLiteral("-elsewhere")), Role::First)
      << "another lock file is another data folder";
  std::future<Role> later = std::async(std::launch::async, [this] {
    SingleInstanceGuard guard(LockOf(Name()), Name() + QStringLiteral("-elsewhere"), nullptr);
    return guard.Acquire();
  });
  EXPECT_EQ(later.get(), Role::NoAnswer);
  EXPECT_GE(clock.elapsed(), SingleInstanceGuard::kHandOverTimeoutMs - 100);
}

// A start while the running instance exits waits for it to finish and then runs.
TEST_F(SingleInstanceTest, AStartDuringTheExitWaitsAndThenRuns) {
  auto first = std::make_unique<SingleInstanceGuard>(LockOf(Name()), Name(), nullptr);
  ASSERT_EQ(first->Acquire(), Role::First);
  QSignalSpy loads(first.get(), &SingleInstanceGuard::NewInstanceLoad);
  first->BeginExit();
  std::future<Role> later = std::async(std::launch::async, [this] {
    SingleInstanceGuard guard(LockOf(Name()), Name(), nullptr);
    const Role role = guard.Acquire();
    // Still the running instance afterwards: it takes hand-overs.
    if (role == Role::First) QThread::msleep(10);
    return role;
  });
  // Longer than the hand-over wait: the exit may take its time.
  EXPECT_EQ(
      later.wait_for(std::chrono::milliseconds(SingleInstanceGuard::kHandOverTimeoutMs + 1000)),
      std::future_status::timeout);
  first.reset();
  ASSERT_EQ(later.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(later.get(), Role::First);
  EXPECT_EQ(loads.count(), 0);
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

  std::unique_ptr<QProcess> Start(const QString& runtimeFolder = {}) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral(TALEWICK_RUNTIME_DIR "/talewick-pro"));
    process->setWorkingDirectory(sandbox.Root());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!runtimeFolder.isNull())
      environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
  }

  // Waits until the running program answers a hand-over: its event loop runs (the main loop, or
  // the loop of a box it shows at start-up) and it is free for the next start. The hand-over
  // only brings its window to the front.
  bool WaitAnswering() {
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
      SingleInstanceGuard probe(SingleInstanceGuard::LockFilePathIn(sandbox.AppDataFolder()),
                                SingleInstanceGuard::DefaultServerName(), nullptr);
      switch (probe.Acquire({QStringLiteral("talewick-pro")})) {
        case Role::HandedOver:
          return true;
        case Role::First:
          return false;  // nothing runs (call once the program listens)
        default:
          QThread::msleep(50);
      }
    }
    return false;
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
  ASSERT_TRUE(WaitAnswering());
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

// Another login (su, ssh) has another runtime folder, so another socket name; the data folder is
// the same, and its lock keeps the second start from running beside the first: it hands over
// through the socket the first wrote into the lock file.
TEST_F(TwoProcessesTest, AStartFromAnotherSessionOfTheSameDataFolderHandsOver) {
  const std::unique_ptr<QProcess> first = Start();
  ASSERT_TRUE(WaitListening());
  ASSERT_TRUE(WaitAnswering());
  const QString otherRuntime = sandbox.Path(QStringLiteral("other-runtime"));
  ASSERT_TRUE(QDir().mkpath(otherRuntime));
  const std::unique_ptr<QProcess> second = Start(otherRuntime);
  ASSERT_TRUE(second->waitForFinished(30000)) << "the second start runs beside the first";
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_EQ(first->state(), QProcess::Running);
  ::kill(pid_t(first->processId()), SIGTERM);
  ASSERT_TRUE(first->waitForFinished(30000));
  EXPECT_EQ(first->exitCode(), 0);
}

// A start while the running instance saves its records at exit ends with a window of its own:
// it waits for the exit to finish, then runs.
TEST_F(TwoProcessesTest, AStartDuringTheExitWaitsAndThenRuns) {
  auto exiting = std::make_unique<SingleInstanceGuard>(
      SingleInstanceGuard::LockFilePathIn(sandbox.AppDataFolder()),
      SingleInstanceGuard::DefaultServerName(), nullptr);
  ASSERT_EQ(exiting->Acquire(), Role::First);
  exiting->BeginExit();
  const std::unique_ptr<QProcess> next = Start();
  EXPECT_FALSE(next->waitForFinished(SingleInstanceGuard::kHandOverTimeoutMs + 2000))
      << "the start ended while the running instance was exiting";
  exiting.reset();
  ASSERT_TRUE(WaitListening());
  EXPECT_EQ(next->state(), QProcess::Running);
  ::kill(pid_t(next->processId()), SIGTERM);
  ASSERT_TRUE(next->waitForFinished(30000));
  EXPECT_EQ(next->exitCode(), 0);
}

// A termination signal while a start-up message box is shown (here the error of a damaged
// catalogue) ends the program in order: the box closes, no window opens, the records stay.
TEST_F(TwoProcessesTest, ASignalDuringAStartUpBoxEndsTheProgram) {
  OpenCatalogueDatabase(sandbox.Path(QStringLiteral("Mervath.dat")));
  CatalogueDatabase().Execute(QStringLiteral("DROP TABLE Abooks"));
  CloseCatalogueDatabase();
  {
    IniFile ini(IniFilePath);
    ini.WriteInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), 1);
    ini.WriteInteger(QStringLiteral("Book0"), QStringLiteral("AudiobookID"), 47);
    ini.WriteString(QStringLiteral("Book0"), QStringLiteral("AudiobookFolder"),
                    sandbox.Path(QStringLiteral("books/Emma/")));
    ASSERT_TRUE(ini.Save());
  }
  const std::unique_ptr<QProcess> program = Start();
  ASSERT_TRUE(WaitListening());
  // Nothing answers before the error box's own event loop runs.
  ASSERT_TRUE(WaitAnswering());
  ASSERT_EQ(program->state(), QProcess::Running);
  ::kill(pid_t(program->processId()), SIGTERM);
  ASSERT_TRUE(program->waitForFinished(20000)) << "the program went on after the signal";
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->exitCode(), 0);
  const IniFile ini(IniFilePath);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), -1), 1);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Book0"), QStringLiteral("AudiobookID"), -1), 47);
}

}  // namespace
