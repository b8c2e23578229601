// The real program downloading: unfinished-downloads records pointing at a local HTTP server are
// restored at start-up and finished; a SIGTERM in the middle saves the records and a restart
// resumes them; a SIGKILL loses nothing that a restart cannot mend. Runs talewick-pro as a
// process on the offscreen platform (or the X display the environment names) in a sandbox.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <functional>

#include "app/ini_file.h"
#include "support/catalogue_fixture.h"
#include "support/http_test_server.h"
#include "support/sandbox.h"
#include "support/wait_until.h"

namespace {

struct BookFile {
  QString Name;
  qint64 Size;
};

class DownloadRestoreE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.Start());
    // A ready catalogue of the current version, so that start-up does not unpack the built-in one.
    BuildCatalogueFixture(m_sandbox.AppDataFolder());
    ASSERT_TRUE(QDir().mkpath(m_sandbox.Path(QStringLiteral("cwd"))));
  }
  void TearDown() override {
    if (m_program.state() != QProcess::NotRunning) {
      m_program.kill();
      m_program.waitForFinished(10000);
    }
    m_server.Stop();
  }

  QString IniPath() const { return m_sandbox.AppDataFolder() + QStringLiteral("Mervath.ini"); }
  QString BookFolder() const { return m_sandbox.Path(QStringLiteral("Books/E2E Book/")); }

  void Serve(const QList<BookFile>& files) {
    quint32 seed = 40;
    for (const BookFile& file : files) {
      HttpTestFile served;
      served.Body = HttpTestServer::MakeContent(file.Size, ++seed);
      served.ETag = "\"e2e\"";
      m_bodies.insert(file.Name, served.Body);
      m_server.AddFile("/b/" + file.Name.toUtf8(), served);
    }
  }
  void SetSlow(const QList<BookFile>& files, bool slow) {
    HttpFault fault;
    if (slow) {
      fault = HttpFault::Make(HttpFault::Kind::Slow);
      fault.SlowChunk = 8192;
      fault.DelayMs = 25;
    }
    for (const BookFile& file : files) m_server.SetDefaultFault("/b/" + file.Name.toUtf8(), fault);
  }

  // Preferences and one unfinished book whose files have not begun.
  void WriteRecords(const QList<BookFile>& files) {
    qint64 overall = 0;
    for (const BookFile& file : files) overall += file.Size;
    ASSERT_TRUE(CreateUnicodeIniFile(IniPath()));
    IniFile ini(IniPath());
    ini.WriteString(QStringLiteral("Preferences"), QStringLiteral("DestinationFolderPath"),
                    m_sandbox.Path(QStringLiteral("Books/")));
    ini.WriteInteger(QStringLiteral("Preferences"), QStringLiteral("CheckForUpdates"), 0);
    ini.WriteInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), 1);
    const QString book = QStringLiteral("Book0");
    ini.WriteInteger(book, QStringLiteral("AudiobookID"), 47);
    ini.WriteInteger(book, QStringLiteral("FormatID"), 1);
    ini.WriteString(book, QStringLiteral("AudiobookTitle"), QStringLiteral("E2E Book"));
    ini.WriteString(book, QStringLiteral("AudiobookURL"), QStringLiteral("https://librivox.org/"));
    ini.WriteString(book, QStringLiteral("AudiobookFolder"), BookFolder());
    ini.WriteInteger(book, QStringLiteral("OverallSize"), overall);
    ini.WriteInteger(book, QStringLiteral("DownloadedBytes"), 0);
    ini.WriteInteger(book, QStringLiteral("FileCount"), files.size());
    for (int f = 0; f < files.size(); ++f) {
      const QString section = QStringLiteral("Book0_File%1").arg(f);
      ini.WriteString(section, QStringLiteral("FileURL"),
                      m_server.Url(QStringLiteral("/b/") + files[f].Name));
      ini.WriteString(section, QStringLiteral("LocalFile"), BookFolder() + files[f].Name);
      ini.WriteInteger(section, QStringLiteral("FileSize"), 0);
      ini.WriteInteger(section, QStringLiteral("ItemCount"), 0);
    }
    ASSERT_TRUE(ini.Save());
  }

  void StartProgram() {
    m_program.setProgram(QStringLiteral(TALEWICK_RUNTIME_DIR "/talewick-pro"));
    m_program.setWorkingDirectory(m_sandbox.Path(QStringLiteral("cwd")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("DISPLAY")))
      env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    m_program.start();
    ASSERT_TRUE(m_program.waitForStarted(10000));
  }
  // Sends the signal and waits for the end; returns the exit code (-1 for a crash).
  int Stop(int signal) {
    ::kill(static_cast<pid_t>(m_program.processId()), signal);
    EXPECT_TRUE(m_program.waitForFinished(60000));
    m_output += m_program.readAll();
    return m_program.exitStatus() == QProcess::NormalExit ? m_program.exitCode() : -1;
  }
  qint64 OnDisk(const QList<BookFile>& files) const {
    qint64 total = 0;
    for (const BookFile& file : files) total += QFileInfo(BookFolder() + file.Name).size();
    return total;
  }
  void ExpectFinished(const QList<BookFile>& files) {
    QByteArray playlist;
    for (const BookFile& file : files) {
      EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + file.Name), m_bodies.value(file.Name))
          << file.Name.toStdString();
      playlist += file.Name.toUtf8() + "\r\n";
    }
    EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("Playlist.m3u")), playlist);
  }
  bool PlaylistWritten() const {
    return QFileInfo::exists(BookFolder() + QStringLiteral("Playlist.m3u"));
  }
  void ExpectPreferencesKept() const {
    const IniFile ini(IniPath());
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("Preferences"), QStringLiteral("DestinationFolderPath"), {}),
        m_sandbox.Path(QStringLiteral("Books/")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Preferences"), QStringLiteral("CheckForUpdates"), 1),
              0);
  }
  qint64 BookCount() const {
    return IniFile(IniPath()).ReadInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), -1);
  }

  // Serves the book slowly, starts the program on its record and ends it with the signal once
  // part of the book is on disk; returns the exit code.
  int StopMidway(const QList<BookFile>& files, int signal) {
    Serve(files);
    SetSlow(files, true);
    WriteRecords(files);
    StartProgram();
    EXPECT_TRUE(WaitUntil([&] { return OnDisk(files) > 400000; }, 120000));
    return Stop(signal);
  }
  // Restarts the program at full speed and lets it finish the book, then ends it orderly.
  void RestartAndFinish(const QList<BookFile>& files) {
    SetSlow(files, false);
    StartProgram();
    ASSERT_TRUE(WaitUntil([this] { return PlaylistWritten(); }, 120000));
    ExpectFinished(files);
    EXPECT_EQ(Stop(SIGTERM), 0) << m_output.data();
    EXPECT_EQ(BookCount(), 0);
    ExpectPreferencesKept();
  }

  TestSandbox m_sandbox;
  HttpTestServer m_server;
  QProcess m_program;
  QHash<QString, QByteArray> m_bodies;
  QByteArray m_output;
};

TEST_F(DownloadRestoreE2ETest, ARestoredBookFinishesAndIsNotKeptAfterwards) {
  const QList<BookFile> files = {{QStringLiteral("e2e_01.mp3"), 300000},
                                 {QStringLiteral("e2e_02.mp3"), 200000},
                                 {QStringLiteral("e2e_03.mp3"), 100000}};
  Serve(files);
  WriteRecords(files);
  StartProgram();
  ASSERT_TRUE(WaitUntil([this] { return PlaylistWritten(); }, 120000))
      << m_program.readAll().data();
  ExpectFinished(files);
  EXPECT_EQ(Stop(SIGTERM), 0) << m_output.data();
  EXPECT_EQ(BookCount(), 0);
  ExpectPreferencesKept();
}

TEST_F(DownloadRestoreE2ETest, SigtermSavesTheBookAndARestartResumesItByteExact) {
  const QList<BookFile> files = {{QStringLiteral("long_01.mp3"), 3'000'000},
                                 {QStringLiteral("long_02.mp3"), 2'000'000}};
  EXPECT_EQ(StopMidway(files, SIGTERM), 0) << m_output.data();
  ASSERT_LT(OnDisk(files), 5'000'000);
  EXPECT_EQ(BookCount(), 1);
  const IniFile ini(IniPath());
  EXPECT_GT(ini.ReadInteger(QStringLiteral("Book0"), QStringLiteral("DownloadedBytes"), -1), 0);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Book0_File0"), QStringLiteral("ItemCount"), -1), 1);
  EXPECT_GT(ini.ReadInteger(QStringLiteral("Book0_File0_Item0"), QStringLiteral("Downloaded"), -1),
            0);
  EXPECT_EQ(ini.ReadString(QStringLiteral("Book0_File0"), QStringLiteral("ETag"), {}),
            QStringLiteral("\"e2e\""));

  RestartAndFinish(files);
  bool resumed = false;
  for (const HttpLoggedRequest& request : m_server.Requests("/b/long_01.mp3"))
    resumed = resumed || (request.Header("Range").startsWith("bytes=") &&
                          request.Header("Range") != "bytes=0-");
  EXPECT_TRUE(resumed);
}

TEST_F(DownloadRestoreE2ETest, SigkillLosesNothingARestartCannotMend) {
  const QList<BookFile> files = {{QStringLiteral("kill_01.mp3"), 3'000'000},
                                 {QStringLiteral("kill_02.mp3"), 1'000'000}};
  EXPECT_EQ(StopMidway(files, SIGKILL), -1);
  EXPECT_EQ(BookCount(), 1);
  ExpectPreferencesKept();
  RestartAndFinish(files);
}

// The speed limit saved in Settings holds from the start of the next run: however fast the server
// is, the book's bytes on disk never run ahead of the limit, neither since the program started
// nor since the first of them arrived (plus the limiter's burst and what the transfers hold when
// they draw from it). Upper bounds, so a slow machine only makes them easier to keep.
TEST_F(DownloadRestoreE2ETest, TheSavedSpeedLimitHoldsAfterARestart) {
  const QList<BookFile> files = {{QStringLiteral("rate_01.mp3"), 3'000'000}};
  Serve(files);
  WriteRecords(files);
  constexpr qint64 kLimitKBps = 50;
  {
    IniFile ini(IniPath());
    ini.WriteInteger(QStringLiteral("Preferences"), QStringLiteral("MaxDownloadRate"), kLimitKBps);
    ASSERT_TRUE(ini.Save());
  }
  // The bucket's burst (16 KiB) and a few transfers' chunks in flight, generously.
  constexpr qint64 kSlack = 192 * 1024;
  const auto allowed = [](qint64 ms) { return kLimitKBps * 1024 * ms / 1000 + kSlack; };
  const auto onDisk = [&] {
    qint64 total = 0;
    for (const BookFile& file : files) {
      const QString name = BookFolder() + file.Name;
      total += QFileInfo(name).size() + QFileInfo(name + QStringLiteral(".part")).size();
    }
    return total;
  };
  QElapsedTimer sinceStart;
  sinceStart.start();
  StartProgram();
  QElapsedTimer sinceFirst;
  qint64 first = 0;
  QStringList overLimit;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // The size first: the time read after it only makes the bounds looser.
        const qint64 now = onDisk();
        if (now > allowed(sinceStart.elapsed()))
          overLimit << QStringLiteral("%1 bytes %2 ms after the start")
                           .arg(now)
                           .arg(sinceStart.elapsed());
        if (now > 0 && !sinceFirst.isValid()) {
          sinceFirst.start();
          first = now;
        } else if (sinceFirst.isValid() && now - first > allowed(sinceFirst.elapsed())) {
          overLimit << QStringLiteral("%1 bytes %2 ms after the first %3")
                           .arg(now - first)
                           .arg(sinceFirst.elapsed())
                           .arg(first);
        }
        return !overLimit.isEmpty() || now > 250'000;
      },
      120000))
      << m_program.readAll().data();
  EXPECT_TRUE(overLimit.isEmpty()) << overLimit.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Stop(SIGTERM), 0) << m_output.data();
  EXPECT_EQ(BookCount(), 1);
  EXPECT_EQ(IniFile(IniPath()).ReadInteger(QStringLiteral("Preferences"),
                                           QStringLiteral("MaxDownloadRate"), -1),
            kLimitKBps);
}

}  // namespace
