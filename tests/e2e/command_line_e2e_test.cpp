// The program without a window: talewick-pro's sub-commands run as a process with no display, in
// a sandbox, on a test catalogue whose file addresses point at a local HTTP server. Search,
// formats, a download to byte-exact files and playlist, a SIGTERM in the middle and the same
// command finishing it with a Range request, resume, and the failures (unknown book, unreachable
// server, a held lock, bad arguments) each with its message and exit status.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <functional>

#include "app/common_helpers.h"
#include "app/data_folder_lock.h"
#include "app/ini_file.h"
#include "catalogue/catalogue_database.h"
#include "download/download_planning.h"
#include "engine/download_engine.h"
#include "support/catalogue_fixture.h"
#include "support/http_test_server.h"
#include "support/sandbox.h"
#include "support/wait_until.h"

namespace {

constexpr qint64 kBookId = 200;

struct BookFile {
  QString Name;
  qint64 Size;
};

// What one run of the program left.
struct Outcome {
  int Status = -1;  // -1 for a crash
  QString Out;
  QString Err;
};

class CommandLineE2ETest : public ::testing::Test {
 protected:
  const QList<BookFile> m_files = {{QStringLiteral("road_01_tester_64kb.mp3"), 3'000'000},
                                   {QStringLiteral("road_02_tester_64kb.mp3"), 2'000'000}};

  void SetUp() override {
    ASSERT_TRUE(m_server.Start());
    FixtureSourceBook book{kBookId,
                           QStringLiteral("Long Road"),
                           QStringLiteral("English"),
                           {{QStringLiteral("Ann"), QStringLiteral("Tester")}},
                           QStringLiteral("http://librivox.org/the-long-road-by-ann-tester/"),
                           QStringLiteral("longroad"),
                           {}};
    quint32 seed = 70;
    for (const BookFile& file : m_files) {
      book.Files.append({file.Name, QStringLiteral("64Kbps MP3"), file.Size});
      HttpTestFile served;
      served.Body = HttpTestServer::MakeContent(file.Size, ++seed);
      served.ETag = "\"cli\"";
      m_bodies.insert(file.Name, served.Body);
      m_server.AddFile("/longroad/" + file.Name.toUtf8(), served);
    }
    QList<QByteArray> lines = DefaultCatalogueLines();
    lines.append(CatalogueSourceLine(book));
    // A ready catalogue of the current version, its downloads pointing at the test server.
    const QString catalogue = BuildCatalogueFixture(m_sandbox.AppDataFolder(), lines);
    ExecuteOnCatalogue(catalogue, QStringLiteral("UPDATE Files SET FileURI = replace(FileURI, "
                                                 "'https://archive.org/download/', '%1')")
                                      .arg(m_server.Url(QStringLiteral("/"))));
    OpenCatalogueDatabase(catalogue);
    ASSERT_TRUE(GetBookTitleAndURL(kBookId, m_title, m_url));
    ASSERT_TRUE(QDir().mkpath(m_sandbox.Path(QStringLiteral("cwd"))));
    ASSERT_TRUE(CreateUnicodeIniFile(IniPath()));
    IniFile ini(IniPath());
    ini.WriteString(QStringLiteral("Preferences"), QStringLiteral("DestinationFolderPath"),
                    Destination());
    ASSERT_TRUE(ini.Save());
  }
  void TearDown() override {
    if (m_program.state() != QProcess::NotRunning) {
      m_program.kill();
      m_program.waitForFinished(10000);
    }
    CloseCatalogueDatabase();
    m_server.Stop();
  }

  QString IniPath() const { return m_sandbox.AppDataFolder() + QStringLiteral("Mervath.ini"); }
  QString Destination() const { return m_sandbox.Path(QStringLiteral("Books/")); }
  QString BookFolder(const QString& destination) const {
    return BookFolderPath(destination, m_title);
  }

  // Starts the program with no display at all: a window would fail to start.
  void Start(const QStringList& arguments) {
    m_program.setProgram(QStringLiteral(TALEWICK_RUNTIME_DIR "/talewick-pro"));
    m_program.setArguments(arguments);
    m_program.setWorkingDirectory(m_sandbox.Path(QStringLiteral("cwd")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    m_program.setProcessEnvironment(env);
    m_program.start();
    ASSERT_TRUE(m_program.waitForStarted(10000));
  }
  Outcome Finish(int timeoutMs = 120000) {
    EXPECT_TRUE(m_program.waitForFinished(timeoutMs));
    Outcome outcome;
    outcome.Status = m_program.exitStatus() == QProcess::NormalExit ? m_program.exitCode() : -1;
    outcome.Out = QString::fromUtf8(m_program.readAllStandardOutput());
    outcome.Err = QString::fromUtf8(m_program.readAllStandardError());
    return outcome;
  }
  Outcome Run(const QStringList& arguments, int timeoutMs = 120000) {
    Start(arguments);
    return Finish(timeoutMs);
  }

  void SetSlow(bool slow) {
    HttpFault fault;
    if (slow) {
      fault = HttpFault::Make(HttpFault::Kind::Slow);
      fault.SlowChunk = 8192;
      fault.DelayMs = 25;
    }
    for (const BookFile& file : m_files)
      m_server.SetDefaultFault("/longroad/" + file.Name.toUtf8(), fault);
  }
  qint64 OnDisk(const QString& folder) const {
    qint64 total = 0;
    for (const BookFile& file : m_files) total += QFileInfo(folder + file.Name).size();
    return total;
  }
  void ExpectFinished(const QString& folder) {
    QByteArray playlist;
    for (const BookFile& file : m_files) {
      EXPECT_EQ(TestSandbox::ReadFile(folder + file.Name), m_bodies.value(file.Name))
          << file.Name.toStdString();
      playlist += file.Name.toUtf8() + "\r\n";
    }
    EXPECT_EQ(TestSandbox::ReadFile(folder + QStringLiteral("Playlist.m3u")), playlist);
  }
  qint64 BookCount() const {
    return IniFile(IniPath()).ReadInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), -1);
  }
  bool ResumedWithRange() const {
    for (const BookFile& file : m_files) {
      for (const HttpLoggedRequest& request : m_server.Requests("/longroad/" + file.Name.toUtf8()))
        if (request.Header("Range").startsWith("bytes=") && request.Header("Range") != "bytes=0-")
          return true;
    }
    return false;
  }
  // Starts the download slowly and stops it with SIGTERM once part of it is on disk.
  Outcome StopMidway(const QStringList& arguments, const QString& folder) {
    SetSlow(true);
    Start(arguments);
    EXPECT_TRUE(WaitUntil([&] { return OnDisk(folder) > 400000; }, 120000));
    ::kill(static_cast<pid_t>(m_program.processId()), SIGTERM);
    return Finish();
  }

  TestSandbox m_sandbox;
  HttpTestServer m_server;
  QProcess m_program;
  QHash<QString, QByteArray> m_bodies;
  QString m_title;
  QString m_url;
};

TEST_F(CommandLineE2ETest, SearchPrintsMatchesNoneAndTheWindowsErrorText) {
  const Outcome match = Run({QStringLiteral("search"), QStringLiteral("Tester")});
  EXPECT_EQ(match.Status, 0) << match.Err.toStdString();
  EXPECT_EQ(match.Out, QStringLiteral("200\t") + m_title + QLatin1Char('\n'));
  EXPECT_EQ(match.Err, QStringLiteral("1 matches found\n"));

  // Several words are one query; the language tag comes with the display text.
  const Outcome german =
      Run({QStringLiteral("search"), QStringLiteral("storm"), QStringLiteral("German")});
  EXPECT_EQ(german.Status, 0);
  EXPECT_TRUE(german.Out.startsWith(QStringLiteral("52\t[German] Storm, Theodor.")))
      << german.Out.toStdString();

  const Outcome none = Run({QStringLiteral("search"), QStringLiteral("zyxwvut")});
  EXPECT_EQ(none.Status, 0);
  EXPECT_EQ(none.Out, QString());
  EXPECT_EQ(none.Err, QStringLiteral("0 matches found\n"));

  // The same message as the window's error box, from the same query on the same catalogue.
  QString expected;
  try {
    SearchBooks(QStringLiteral("\"Long"), [](TSQLiteTable&) { return true; });
  } catch (const ESQLiteException& error) {
    expected =
        ErrorDisplayText(error.Message()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  }
  ASSERT_TRUE(expected.startsWith(QStringLiteral("Could not retrieve data")));
  const Outcome malformed = Run({QStringLiteral("search"), QStringLiteral("\"Long")});
  EXPECT_EQ(malformed.Status, 1);
  EXPECT_EQ(malformed.Out, QString());
  EXPECT_EQ(malformed.Err, QStringLiteral("talewick-pro: ") + expected + QLatin1Char('\n'));
}

TEST_F(CommandLineE2ETest, SearchAsJsonGivesOneObjectPerBook) {
  const Outcome all =
      Run({QStringLiteral("search"), QStringLiteral("--json"), QStringLiteral("Tester"),
           QStringLiteral("OR"), QStringLiteral("Dumas")});
  ASSERT_EQ(all.Status, 0) << all.Err.toStdString();
  const QStringList lines = all.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  const QJsonObject first = QJsonDocument::fromJson(lines[0].toUtf8()).object();
  EXPECT_EQ(first.value(QStringLiteral("id")).toInteger(), 47);
  EXPECT_EQ(first.value(QStringLiteral("title")).toString(), DefaultCatalogueBooks()[0].Title);
  EXPECT_EQ(first.value(QStringLiteral("url")).toString(), DefaultCatalogueBooks()[0].URL);
  const QJsonObject second = QJsonDocument::fromJson(lines[1].toUtf8()).object();
  EXPECT_EQ(second.value(QStringLiteral("id")).toInteger(), kBookId);
  EXPECT_EQ(second.value(QStringLiteral("title")).toString(), m_title);
}

TEST_F(CommandLineE2ETest, FormatsShowsFileCountsAndTheMenusSizes) {
  const Outcome text = Run({QStringLiteral("formats"), QString::number(kBookId)});
  ASSERT_EQ(text.Status, 0) << text.Err.toStdString();
  const QStringList lines = text.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], QStringLiteral("200\t") + m_title);
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1  MP3 @ 64 kbps ")));
  EXPECT_TRUE(lines[1].contains(QStringLiteral("2 files")));
  EXPECT_TRUE(lines[1].endsWith(FormatByteSize(5'000'000))) << lines[1].toStdString();
  EXPECT_TRUE(lines[3].startsWith(QStringLiteral("3  Ogg Vorbis ")));
  EXPECT_TRUE(lines[3].contains(QStringLiteral(" 0 files ")));
  EXPECT_TRUE(lines[3].endsWith(FormatByteSize(0))) << lines[3].toStdString();

  const Outcome json =
      Run({QStringLiteral("formats"), QStringLiteral("--json"), QStringLiteral("47")});
  ASSERT_EQ(json.Status, 0);
  const QStringList objects = json.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(objects.size(), 3);
  for (int f = 0; f < 3; ++f) {
    const QJsonObject format = QJsonDocument::fromJson(objects[f].toUtf8()).object();
    EXPECT_EQ(format.value(QStringLiteral("format")).toInteger(), f + 1);
    EXPECT_EQ(format.value(QStringLiteral("files")).toInteger(), 3);
    EXPECT_EQ(format.value(QStringLiteral("size")).toInteger(), GetBookFormatSize(47, f + 1));
  }
}

TEST_F(CommandLineE2ETest, DownloadWritesByteExactFilesAndPlaylistAndKeepsNoRecord) {
  const Outcome done = Run({QStringLiteral("download"), QString::number(kBookId)});
  EXPECT_EQ(done.Status, 0) << done.Err.toStdString();
  const QString folder = BookFolder(Destination());
  ExpectFinished(folder);
  EXPECT_TRUE(done.Out.contains(QStringLiteral("Finished %1 in %2").arg(m_title, folder)))
      << done.Out.toStdString();
  EXPECT_TRUE(done.Err.contains(QStringLiteral("100%"))) << done.Err.toStdString();
  EXPECT_EQ(BookCount(), 0);
  // The window's engine: its user agent, one request per file.
  for (const BookFile& file : m_files) {
    const auto requests = m_server.Requests("/longroad/" + file.Name.toUtf8());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("User-Agent"), DownloadEngine::kDefaultInternetAgent);
  }
}

TEST_F(CommandLineE2ETest, SigtermKeepsTheRecordAndTheSameCommandFinishesWithRange) {
  const QString destination = m_sandbox.Path(QStringLiteral("Elsewhere/"));
  const QString folder = BookFolder(destination);
  const QStringList command = {QStringLiteral("download"), QString::number(kBookId),
                               QStringLiteral("--to"),     destination,
                               QStringLiteral("--format"), QStringLiteral("1")};
  const Outcome stopped = StopMidway(command, folder);
  EXPECT_EQ(stopped.Status, 130) << stopped.Err.toStdString();
  EXPECT_TRUE(stopped.Err.contains(QStringLiteral("stopped"))) << stopped.Err.toStdString();
  ASSERT_LT(OnDisk(folder), 5'000'000);
  ASSERT_EQ(BookCount(), 1);
  const IniFile ini(IniPath());
  EXPECT_EQ(ini.ReadString(QStringLiteral("Book0"), QStringLiteral("AudiobookFolder"), {}), folder);
  EXPECT_GT(ini.ReadInteger(QStringLiteral("Book0_File0_Item0"), QStringLiteral("Downloaded"), -1),
            0);

  SetSlow(false);
  const Outcome resumed = Run(command);
  EXPECT_EQ(resumed.Status, 0) << resumed.Err.toStdString();
  ExpectFinished(folder);
  EXPECT_TRUE(ResumedWithRange());
  EXPECT_EQ(BookCount(), 0);
}

TEST_F(CommandLineE2ETest, ResumeContinuesTheRecordedBooksAndKeepsOthersRecords) {
  const QString folder = BookFolder(Destination());
  const Outcome stopped =
      StopMidway({QStringLiteral("download"), QString::number(kBookId)}, folder);
  ASSERT_EQ(stopped.Status, 130) << stopped.Err.toStdString();
  ASSERT_EQ(BookCount(), 1);

  // Another book started and stopped the same way keeps the first one's record.
  SetSlow(false);
  const Outcome other = Run({QStringLiteral("download"), QStringLiteral("75")});
  EXPECT_NE(other.Status, 0);  // the test server has no such files: it fails, and keeps both
  EXPECT_TRUE(other.Err.contains(QStringLiteral("failed: threemen_0"))) << other.Err.toStdString();
  EXPECT_EQ(BookCount(), 2);

  const Outcome resumed = Run({QStringLiteral("resume")}, 200000);
  EXPECT_EQ(resumed.Status, 1) << resumed.Err.toStdString();
  ExpectFinished(folder);
  EXPECT_TRUE(ResumedWithRange());
  EXPECT_EQ(BookCount(), 1);  // the failing book only
}

// A slow line: what has arrived is on disk within a second or two, not held back in a buffer, so
// a crash (SIGKILL) keeps it. At 10 KB/s a file takes over 25 s to fill a 256 KB buffer; its
// bytes must show long before.
TEST_F(CommandLineE2ETest, ACrashOnASlowLineKeepsTheBytesThatArrived) {
  HttpFault slow = HttpFault::Make(HttpFault::Kind::Slow);
  slow.SlowChunk = 1024;
  slow.DelayMs = 100;
  for (const BookFile& file : m_files)
    m_server.SetDefaultFault("/longroad/" + file.Name.toUtf8(), slow);
  const QString folder = BookFolder(Destination());
  const QString part = folder + m_files[0].Name + QStringLiteral(".part");
  Start({QStringLiteral("download"), QString::number(kBookId)});
  ASSERT_TRUE(WaitUntil([&] { return QFileInfo(part).size() >= 8192; }, 20000))
      << "on disk: " << QFileInfo(part).size();
  ::kill(static_cast<pid_t>(m_program.processId()), SIGKILL);
  const Outcome killed = Finish();
  EXPECT_EQ(killed.Status, -1);
  const QByteArray kept = TestSandbox::ReadFile(part);
  ASSERT_GE(kept.size(), 8192);
  ASSERT_LT(kept.size(), 256 * 1024);
  EXPECT_EQ(kept, m_bodies.value(m_files[0].Name).left(kept.size()));
}

// While the server cannot be reached the progress line says so: the reason, the time to the
// next try and which try it is.
TEST_F(CommandLineE2ETest, TheProgressLineSaysWhenTheServerCannotBeReached) {
  m_server.Stop();  // nothing listens on the port any more
  Start({QStringLiteral("download"), QString::number(kBookId)});
  QString err;
  const bool said = WaitUntil(
      [&] {
        m_program.waitForReadyRead(200);
        err += QString::fromUtf8(m_program.readAllStandardError());
        return err.contains(QStringLiteral("(try 2 of 10)"));
      },
      30000);
  ::kill(static_cast<pid_t>(m_program.processId()), SIGTERM);
  const Outcome stopped = Finish();
  err += stopped.Err;
  ASSERT_TRUE(said) << err.toStdString();
  // The line is drawn within a tick of the wait's start: 5 s, or 4 s on a slow machine.
  EXPECT_TRUE(err.contains(
      QRegularExpression(QStringLiteral("Cannot reach the server \u2014 trying again in [45] s "
                                        "\\(try 2 of 10\\)"))))
      << err.toStdString();
  // A log gets one line for the wait, not one for every second of it.
  EXPECT_EQ(err.count(QStringLiteral("(try 2 of 10)")), 1) << err.toStdString();
  EXPECT_EQ(stopped.Status, 130) << err.toStdString();
}

TEST_F(CommandLineE2ETest, UnknownBookAndUnreachableServerSayWhyAndFail) {
  for (const QString& command : {QStringLiteral("download"), QStringLiteral("formats")}) {
    const Outcome unknown = Run({command, QStringLiteral("4711")});
    EXPECT_EQ(unknown.Status, 1) << command.toStdString();
    EXPECT_EQ(unknown.Err, QStringLiteral("talewick-pro: There is no book 4711 in the "
                                          "catalogue.\n"));
  }
  EXPECT_FALSE(QFileInfo::exists(Destination()));

  m_server.Stop();  // nothing listens on the port any more
  // The tries wait 5, 10, 20, 20 ... seconds: about two and a half minutes in all.
  const Outcome unreachable = Run({QStringLiteral("download"), QString::number(kBookId)}, 300000);
  EXPECT_EQ(unreachable.Status, 1);
  // Either file may fail first; the other one is stopped then.
  EXPECT_TRUE(
      unreachable.Err.contains(QStringLiteral("talewick-pro: %1 failed: road_0").arg(m_title)))
      << unreachable.Err.toStdString();
  EXPECT_EQ(BookCount(), 1);  // the same command continues it once the server is back
}

TEST_F(CommandLineE2ETest, OnlyOneProgramDownloadsWithTheRecordsAtOnce) {
  DataFolderLock lock;
  ASSERT_EQ(lock.TryAcquire(QFileInfo(IniPath()).absolutePath()), DataFolderLock::Result::Acquired);
  for (const QStringList& command :
       {QStringList{QStringLiteral("download"), QString::number(kBookId)},
        QStringList{QStringLiteral("resume")}}) {
    const Outcome refused = Run(command);
    EXPECT_EQ(refused.Status, 1);
    EXPECT_TRUE(refused.Err.startsWith(QStringLiteral("talewick-pro: another Talewick Pro")))
        << refused.Err.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(BookFolder(Destination())));
  // Searching needs no lock.
  EXPECT_EQ(Run({QStringLiteral("search"), QStringLiteral("Tester")}).Status, 0);
}

TEST_F(CommandLineE2ETest, HelpVersionAndBadArguments) {
  const Outcome help = Run({QStringLiteral("--help")});
  EXPECT_EQ(help.Status, 0);
  EXPECT_TRUE(help.Out.startsWith(QStringLiteral("Usage: talewick-pro")));
  const Outcome version = Run({QStringLiteral("--version")});
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Out, QStringLiteral("Talewick Pro " TALEWICK_VERSION "\n"));
  const Outcome nothing = Run({QStringLiteral("resume")});
  EXPECT_EQ(nothing.Status, 0);
  EXPECT_EQ(nothing.Out, QStringLiteral("No unfinished downloads.\n"));
  for (const QStringList& bad : {QStringList{QStringLiteral("download"), QStringLiteral("abc")},
                                 QStringList{QStringLiteral("download"), QStringLiteral("47"),
                                             QStringLiteral("--format"), QStringLiteral("4")},
                                 QStringList{QStringLiteral("fetch")}}) {
    const Outcome refused = Run(bad);
    EXPECT_EQ(refused.Status, 2) << bad.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(refused.Err.startsWith(QStringLiteral("talewick-pro: ")));
  }
}

}  // namespace
