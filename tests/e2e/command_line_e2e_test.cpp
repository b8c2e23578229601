// The program without a window: talewick-pro's sub-commands run as a process with no display, in
// a sandbox, on a test catalogue whose file addresses point at a local HTTP server. Search,
// formats, a download to byte-exact files and playlist, a SIGTERM in the middle and the same
// command finishing it with a Range request, resume, and the failures (unknown book, unreachable
// server, a held lock, bad arguments) each with its message and exit status.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <functional>

#include "app/common_helpers.h"
#include "app/data_folder_lock.h"
#include "app/ini_file.h"
#include "catalogue/book_details.h"
#include "catalogue/catalogue_database.h"
#include "download/download_planning.h"
#include "engine/download_engine.h"
#include "support/catalogue_fixture.h"
#include "support/http_test_server.h"
#include "support/sandbox.h"
#include "support/wait_until.h"
#include "ui/single_instance.h"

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
      HttpTestFile served;
      served.Body = HttpTestServer::MakeContent(file.Size, ++seed);
      book.Files.append(
          {file.Name, QStringLiteral("64Kbps MP3"), file.Size,
           QString::fromLatin1(
               QCryptographicHash::hash(served.Body, QCryptographicHash::Md5).toHex())});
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
  void Start(const QStringList& arguments) { StartIn(m_program, arguments, false); }
  // Starts the program as the process, on the offscreen platform when `window`.
  void StartIn(QProcess& process, const QStringList& arguments, bool window) {
    process.setProgram(QStringLiteral(TALEWICK_RUNTIME_DIR "/talewick-pro"));
    process.setArguments(arguments);
    process.setWorkingDirectory(m_sandbox.Path(QStringLiteral("cwd")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               window ? QStringLiteral("offscreen") : QStringLiteral("no-such-platform"));
    env.insert(QStringLiteral("TALEWICK_LIBRIVOX_API_URL"), m_server.Url(QString()));
    env.insert(QStringLiteral("TALEWICK_ARCHIVE_URL"), m_server.Url(QStringLiteral("/")));
    process.setProcessEnvironment(env);
    process.start();
    ASSERT_TRUE(process.waitForStarted(10000));
  }
  // Waits until a window of the program answers a hand-over (which only brings it to the
  // front): its event loop runs, the main window's or that of a box it shows at start-up.
  bool WaitForAWindowAnswering(const QProcess& process) {
    QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
      QLocalSocket probe;
      probe.connectToServer(SingleInstanceGuard::DefaultServerName());
      const bool listening = probe.waitForConnected(100);
      probe.abort();
      if (listening) {
        SingleInstanceGuard later(SingleInstanceGuard::LockFilePathIn(m_sandbox.AppDataFolder()),
                                  SingleInstanceGuard::DefaultServerName(), nullptr);
        if (later.Acquire({QStringLiteral("talewick-pro")}) ==
            SingleInstanceGuard::Role::HandedOver)
          return true;
      }
      QThread::msleep(50);
    }
    return false;
  }
  // Ends a window of the program as the desktop does; its exit status (-1 for a crash).
  static int EndWindow(QProcess& process) {
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    EXPECT_TRUE(process.waitForFinished(60000));
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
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

  // The window's error on one line: the situation and the engine's reason, from the same query
  // on the same catalogue.
  QString expected;
  try {
    SearchBooks(QStringLiteral("\"Long"), [](TSQLiteTable&) { return true; });
  } catch (const ESQLiteException& error) {
    expected = ErrorDisplayText(error.Reason());
  }
  ASSERT_TRUE(expected.startsWith(QStringLiteral("Could not retrieve data: ")));
  ASSERT_FALSE(expected.contains(QLatin1Char('\n')));
  const Outcome malformed = Run({QStringLiteral("search"), QStringLiteral("\"Long")});
  EXPECT_EQ(malformed.Status, 1);
  EXPECT_EQ(malformed.Out, QString());
  EXPECT_EQ(malformed.Err, QStringLiteral("talewick-pro: ") + expected + QLatin1Char('\n'));

  // A paste far beyond any title is refused before the catalogue is asked.
  const Outcome pasted =
      Run({QStringLiteral("search"), QStringLiteral("sherlock holmes ").repeated(700)});
  EXPECT_EQ(pasted.Status, 1);
  EXPECT_EQ(pasted.Out, QString());
  EXPECT_EQ(pasted.Err, QStringLiteral("talewick-pro: The query is too long: a search takes at "
                                       "most 1000 characters.\n"));

  // The word being typed, accents optional, a narrowing.
  EXPECT_EQ(Run({QStringLiteral("search"), QStringLiteral("teste")}).Out,
            QStringLiteral("200\t") + m_title + QLatin1Char('\n'));
  EXPECT_TRUE(
      Run({QStringLiteral("search"), QStringLiteral("language:german"), QStringLiteral("hawelm")})
          .Out.startsWith(QStringLiteral("52\t[German] Storm, Theodor.")));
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
  EXPECT_EQ(first.value(QStringLiteral("title")).toString(),
            QStringLiteral("Count of Monte Cristo, The"));
  EXPECT_EQ(first.value(QStringLiteral("display")).toString(), DefaultCatalogueBooks()[0].Title);
  EXPECT_EQ(first.value(QStringLiteral("url")).toString(), DefaultCatalogueBooks()[0].URL);
  EXPECT_EQ(first.value(QStringLiteral("authors")).toArray(),
            QJsonArray({QStringLiteral("Alexandre Dumas")}));
  EXPECT_EQ(first.value(QStringLiteral("language")).toString(), QStringLiteral("English"));
  // Not known before a refresh: null and an empty list.
  EXPECT_TRUE(first.value(QStringLiteral("seconds")).isNull());
  EXPECT_EQ(first.value(QStringLiteral("readers")).toArray(), QJsonArray());
  const QJsonObject second = QJsonDocument::fromJson(lines[1].toUtf8()).object();
  EXPECT_EQ(second.value(QStringLiteral("id")).toInteger(), kBookId);
  EXPECT_EQ(second.value(QStringLiteral("display")).toString(), m_title);
}

TEST_F(CommandLineE2ETest, ShowTellsABooksFactsAsTextAndAsOneObject) {
  BookDetails details;
  details.AbookId = kBookId;
  details.FeedFacts = true;
  details.Language = QStringLiteral("English");
  details.Seconds = 3725;
  details.CopyrightYear = 1911;
  details.Description = QStringLiteral("First \"part\".\n\nSecond.");
  details.RssUrl = QStringLiteral("https://librivox.org/rss/200");
  details.Authors = {
      {QStringLiteral("Ann Tester"), QStringLiteral("1850"), QStringLiteral("1920")}};
  details.Sections = {
      {1, QStringLiteral("Setting Out"), {QStringLiteral("Kim")}, 1800},
      {2, QStringLiteral("Home"), {QStringLiteral("Kim"), QStringLiteral("Lee")}, std::nullopt}};
  details.Readers = BookReadersFromSections(details.Sections);
  details.Genres = {QStringLiteral("Travel")};
  WriteBookDetails(CatalogueDatabase(), details);

  const Outcome json =
      Run({QStringLiteral("show"), QStringLiteral("--json"), QString::number(kBookId)});
  ASSERT_EQ(json.Status, 0) << json.Err.toStdString();
  EXPECT_EQ(json.Out,
            QStringLiteral(
                "{\"id\":200,\"title\":\"Long Road, The\",\"authors\":[\"Ann Tester\"],"
                "\"readers\":[\"Kim\",\"Lee\"],\"language\":\"English\",\"seconds\":3725,"
                "\"genres\":[\"Travel\"],\"description\":\"First \\\"part\\\".\\n\\nSecond.\","
                "\"sections\":[{\"number\":1,\"title\":\"Setting Out\",\"reader\":\"Kim\","
                "\"seconds\":1800},{\"number\":2,\"title\":\"Home\",\"reader\":\"Kim, Lee\","
                "\"seconds\":null}],\"formats\":[{\"format\":1,\"files\":2,\"bytes\":5000000},"
                "{\"format\":2,\"files\":0,\"bytes\":0},{\"format\":3,\"files\":0,\"bytes\":0}],"
                "\"translators\":[],\"copyright_year\":1911,\"url\":\"%1\","
                "\"rss\":\"https://librivox.org/rss/200\",\"text_source\":\"\"}\n")
                .arg(m_url));

  const Outcome text = Run({QStringLiteral("show"), QString::number(kBookId)});
  ASSERT_EQ(text.Status, 0) << text.Err.toStdString();
  const QStringList lines = text.Out.split(QLatin1Char('\n'));
  EXPECT_EQ(lines.value(0), QStringLiteral("200\t") + m_title);
  for (const QString& line :
       {QStringLiteral("Authors:     Ann Tester (1850–1920)"),
        QStringLiteral("Read by:     2 readers: Kim, Lee"), QStringLiteral("Length:      1:02:05"),
        QStringLiteral("First \"part\"."), QStringLiteral("   1  0:30:00  Setting Out  Kim"),
        QStringLiteral("   2  -:--:--  Home  Kim, Lee")})
    EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << text.Out.toStdString();

  // A book whose facts the refresh has not fetched yet: what the catalogue knows, the rest empty.
  const Outcome bare =
      Run({QStringLiteral("show"), QStringLiteral("60"), QStringLiteral("--json")});
  ASSERT_EQ(bare.Status, 0) << bare.Err.toStdString();
  const QJsonObject object = QJsonDocument::fromJson(bare.Out.toUtf8()).object();
  EXPECT_EQ(object.value(QStringLiteral("authors")).toArray(),
            QJsonArray({QStringLiteral("Mark Twain"), QStringLiteral("Charles Dudley Warner")}));
  EXPECT_EQ(object.value(QStringLiteral("title")).toString(), QStringLiteral("Gilded Age, The"));
  EXPECT_TRUE(object.value(QStringLiteral("seconds")).isNull());
  EXPECT_EQ(object.value(QStringLiteral("sections")).toArray(), QJsonArray());
  EXPECT_EQ(object.value(QStringLiteral("description")).toString(), QString());
  EXPECT_EQ(object.value(QStringLiteral("formats")).toArray().size(), 3);
  const Outcome bareText = Run({QStringLiteral("show"), QStringLiteral("60")});
  EXPECT_TRUE(
      bareText.Out.contains(QLatin1String("'talewick-pro --refresh-catalogue' fetches them")))
      << bareText.Out.toStdString();

  const Outcome unknown = Run({QStringLiteral("show"), QStringLiteral("999999")});
  EXPECT_EQ(unknown.Status, 1);
  EXPECT_EQ(unknown.Out, QString());
  EXPECT_EQ(unknown.Err,
            QStringLiteral("talewick-pro: There is no book 999999 in the catalogue.\n"));
  EXPECT_EQ(Run({QStringLiteral("show"), QStringLiteral("many")}).Status, 2);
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
    EXPECT_TRUE(refused.Err.startsWith(
        QStringLiteral("talewick-pro: the records of unfinished downloads in %1 are in use by "
                       "another Talewick Pro")
            .arg(QFileInfo(IniPath()).absolutePath())))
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
  for (const QStringList& bad :
       {QStringList{QStringLiteral("download"), QStringLiteral("abc")},
        QStringList{QStringLiteral("download"), QStringLiteral("47"), QStringLiteral("--format"),
                    QStringLiteral("4")},
        QStringList{QStringLiteral("fetch")},
        // Unknown options, which once started a window without a display.
        QStringList{QStringLiteral("--json")}, QStringList{QStringLiteral("--versionx")},
        QStringList{QStringLiteral("--refresh-catalog")},
        QStringList{QStringLiteral("--refresh-catalogue"), QStringLiteral("extra")},
        QStringList{QStringLiteral("search"), QStringLiteral("--jsn"), QStringLiteral("Tester")}}) {
    const Outcome refused = Run(bad);
    EXPECT_EQ(refused.Status, 2) << bad.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(refused.Err.startsWith(QStringLiteral("talewick-pro: ")));
    EXPECT_TRUE(
        refused.Err.contains(QStringLiteral("\nUsage: talewick-pro [COMMAND [ARGUMENTS]]\n")))
        << refused.Err.toStdString();
  }
  // The help names every command, and excludes with NOT.
  EXPECT_TRUE(help.Out.contains(QStringLiteral("  --refresh-catalogue ")));
  EXPECT_TRUE(help.Out.contains(QStringLiteral("a NOT b")));
  EXPECT_FALSE(help.Out.contains(QStringLiteral("-word")));
}

// The records' lock taken by a folder: nothing downloads unguarded, and the message says why.
TEST_F(CommandLineE2ETest, ALockThatIsNotAFileRefusesTheDownload) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(IniPath()).absolutePath() + QStringLiteral("/") +
                            QLatin1String(DataFolderLock::kFileName)));
  const Outcome refused = Run({QStringLiteral("download"), QString::number(kBookId)});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_TRUE(refused.Err.contains(QStringLiteral("is not a regular file")))
      << refused.Err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(BookFolder(Destination())));
}

// A reader of the output that goes away early (`| head -1`) ends nothing: the book arrives whole.
TEST_F(CommandLineE2ETest, AReaderGoneEarlyDoesNotEndTheDownload) {
  Start({QStringLiteral("download"), QString::number(kBookId)});
  m_program.closeReadChannel(QProcess::StandardOutput);
  const Outcome done = Finish();
  EXPECT_EQ(done.Status, 0) << done.Err.toStdString();
  ExpectFinished(BookFolder(Destination()));
  EXPECT_EQ(BookCount(), 0);
}

// The catalogue's sizes are checked as in the window: a file the server serves at another size
// fails the book, keeps its record and never takes its final name.
TEST_F(CommandLineE2ETest, DownloadChecksTheFilesAgainstTheCatalogue) {
  const BookFile& second = m_files.at(1);
  HttpTestFile wrong;
  wrong.Body = HttpTestServer::MakeContent(second.Size - 1000, 5);
  m_server.AddFile("/longroad/" + second.Name.toUtf8(), wrong);
  const Outcome failed = Run({QStringLiteral("download"), QString::number(kBookId)});
  EXPECT_EQ(failed.Status, 1) << failed.Err.toStdString();
  // The catalogue knows the file's MD5 as well as its size; either check names the file.
  EXPECT_TRUE(failed.Err.contains(second.Name + QStringLiteral(": its contents do not match")) ||
              failed.Err.contains(QStringLiteral("size does not match")))
      << failed.Err.toStdString();
  const QString folder = BookFolder(Destination());
  EXPECT_FALSE(QFileInfo::exists(folder + second.Name));
  // The book stops at its first failing file: another file is whole under its name, or not yet.
  const QString first = folder + m_files.at(0).Name;
  if (QFileInfo::exists(first)) {
    EXPECT_EQ(TestSandbox::ReadFile(first), m_bodies.value(m_files.at(0).Name));
  }
  EXPECT_EQ(BookCount(), 1);
}

// The speed limit of the settings holds for the command line: what has arrived after a while is
// bounded by the limit (with room for a first burst), however slow the machine.
TEST_F(CommandLineE2ETest, DownloadKeepsTheSpeedLimit) {
  {
    IniFile ini(IniPath());
    ini.WriteInteger(QStringLiteral("Preferences"), QStringLiteral("MaxDownloadRate"), 100);
    ASSERT_TRUE(ini.Save());
  }
  const QString folder = BookFolder(Destination());
  const auto arrived = [&] {
    qint64 total = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) total += file.size();
    return total;
  };
  QElapsedTimer running;
  running.start();
  Start({QStringLiteral("download"), QString::number(kBookId)});
  ASSERT_TRUE(WaitUntil([&] { return arrived() > 0; }, 60000));
  ASSERT_TRUE(WaitUntil([&] { return running.elapsed() > 1500; }, 60000));
  const qint64 bytes = arrived();
  const qint64 bound = 100 * 1024 * (running.elapsed() + 500) / 1000 + 256 * 1024;
  EXPECT_LE(bytes, bound);
  ::kill(static_cast<pid_t>(m_program.processId()), SIGTERM);
  EXPECT_EQ(Finish().Status, 130);
}

// While the window is open it holds the records; a download into its destination folder is
// handed over to it (as a second start is) and the command line says so. One into another folder
// is refused with the reason.
TEST_F(CommandLineE2ETest, DownloadWhileTheWindowHoldsTheRecordsIsHandedToIt) {
  SingleInstanceGuard window;  // stands in for the running window, which holds both locks
  ASSERT_EQ(window.Acquire({}), SingleInstanceGuard::Role::First);
  DataFolderLock records;
  ASSERT_EQ(records.TryAcquire(QFileInfo(IniPath()).absolutePath()),
            DataFolderLock::Result::Acquired);
  QStringList handed;
  QObject::connect(&window, &SingleInstanceGuard::NewInstanceLoad,
                   [&handed](const QStringList& commandLine) { handed = commandLine; });
  const auto runServingTheWindow = [this](const QStringList& arguments) {
    Start(arguments);
    QElapsedTimer running;
    running.start();
    while (m_program.state() != QProcess::NotRunning && !running.hasExpired(60000)) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      m_program.waitForFinished(20);
    }
    EXPECT_EQ(m_program.state(), QProcess::NotRunning);
    Outcome outcome;
    outcome.Status = m_program.exitStatus() == QProcess::NormalExit ? m_program.exitCode() : -1;
    outcome.Out = QString::fromUtf8(m_program.readAllStandardOutput());
    outcome.Err = QString::fromUtf8(m_program.readAllStandardError());
    return outcome;
  };
  const Outcome done = runServingTheWindow(
      {QStringLiteral("download"), QString::number(kBookId), QStringLiteral("--format=2")});
  EXPECT_EQ(done.Status, 0) << done.Err.toStdString();
  EXPECT_EQ(
      done.Out,
      QStringLiteral("Handed %1 to the Talewick Pro window, which downloads it\n").arg(m_title));
  EXPECT_EQ(handed, (QStringList{QStringLiteral("talewick-pro"), QStringLiteral("download"),
                                 QString::number(kBookId), QStringLiteral("--format"),
                                 QStringLiteral("2")}));
  handed.clear();
  const Outcome elsewhere =
      runServingTheWindow({QStringLiteral("download"), QString::number(kBookId),
                           QStringLiteral("--to"), m_sandbox.Path(QStringLiteral("Elsewhere"))});
  EXPECT_EQ(elsewhere.Status, 1);
  EXPECT_TRUE(elsewhere.Err.contains(QStringLiteral("in use by another Talewick Pro")))
      << elsewhere.Err.toStdString();
  EXPECT_TRUE(handed.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(BookFolder(Destination())));
}

// Records that cannot be written (a read-only Mervath.ini): a stop says that the download cannot
// be continued, and the same command later leaves the part files as they are, since nothing shows
// they are its own.
TEST_F(CommandLineE2ETest, StoppedWithoutARecordSaysSoAndNeverCutsThePartFiles) {
  ASSERT_TRUE(QFile::setPermissions(IniPath(), QFile::ReadOwner | QFile::ReadGroup));
  const QString folder = BookFolder(Destination());
  const QStringList command = {QStringLiteral("download"), QString::number(kBookId)};
  const Outcome stopped = StopMidway(command, folder);
  EXPECT_EQ(stopped.Status, 130) << stopped.Err.toStdString();
  EXPECT_TRUE(stopped.Err.contains(QStringLiteral("could not be written")))
      << stopped.Err.toStdString();
  EXPECT_FALSE(stopped.Err.contains(QStringLiteral("continues it")));
  QHash<QString, QByteArray> parts;
  for (const QString& name : QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files))
    parts.insert(name, TestSandbox::ReadFile(folder + name));
  ASSERT_FALSE(parts.isEmpty());

  SetSlow(false);
  const Outcome again = Run(command);
  EXPECT_EQ(again.Status, 1);
  EXPECT_TRUE(again.Err.contains(QStringLiteral("was not made by this download")))
      << again.Err.toStdString();
  for (auto part = parts.cbegin(); part != parts.cend(); ++part)
    EXPECT_EQ(TestSandbox::ReadFile(folder + part.key()), part.value()) << part.key().toStdString();
}

// A file that fails its checks (here its MD5: the size is right) fails the download as in the
// window: a clear message naming the file, a failing exit status, the file never under its final
// name, and the record kept so that the same command can try again.
TEST_F(CommandLineE2ETest, AFileThatFailsItsChecksFailsTheDownloadAndKeepsTheRecord) {
  const BookFile& damaged = m_files[1];
  QByteArray wrong = m_bodies.value(damaged.Name);
  wrong[1000] = char(wrong[1000] ^ 0x20);
  HttpFault serving;
  serving.Replace = true;
  serving.NewBody = wrong;
  m_server.SetDefaultFault("/longroad/" + damaged.Name.toUtf8(), serving);

  const Outcome failed = Run({QStringLiteral("download"), QString::number(kBookId)});
  EXPECT_EQ(failed.Status, 1) << failed.Err.toStdString();
  EXPECT_TRUE(failed.Err.contains(damaged.Name)) << failed.Err.toStdString();
  EXPECT_TRUE(failed.Err.contains(QStringLiteral("checksum"))) << failed.Err.toStdString();
  const QString folder = BookFolder(Destination());
  EXPECT_FALSE(QFileInfo::exists(folder + damaged.Name));
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("Playlist.m3u")));
  EXPECT_EQ(BookCount(), 1);
  const IniFile ini(IniPath());
  EXPECT_EQ(ini.ReadString(QStringLiteral("Book0"), QStringLiteral("AudiobookFolder"), {}), folder);
}

// A window does not start beside a command-line download with the same records: it says so (a
// box, which a termination signal closes) and touches neither the records nor the downloads.
TEST_F(CommandLineE2ETest, TheWindowDoesNotStartWhileTheCommandLineDownloads) {
  {
    IniFile ini(IniPath());
    ini.WriteInteger(QStringLiteral("Preferences"), QStringLiteral("CheckForUpdates"), 0);
    ASSERT_TRUE(ini.Save());
  }
  // A book the command line stopped: a window that started would resume it.
  const QString folder = BookFolder(Destination());
  ASSERT_EQ(StopMidway({QStringLiteral("download"), QString::number(kBookId)}, folder).Status, 130);
  ASSERT_EQ(BookCount(), 1);
  SetSlow(false);
  const QByteArray records = TestSandbox::ReadFile(IniPath());
  const qint64 onDisk = OnDisk(folder);
  const size_t requests = m_server.Requests().size();

  // The command line downloading holds this lock.
  DataFolderLock commandLine;
  ASSERT_EQ(commandLine.TryAcquire(QFileInfo(IniPath()).absolutePath()),
            DataFolderLock::Result::Acquired);
  QProcess window;
  StartIn(window, {}, true);
  ASSERT_TRUE(WaitForAWindowAnswering(window));
  EXPECT_EQ(EndWindow(window), 0) << window.readAllStandardError().constData();
  EXPECT_EQ(TestSandbox::ReadFile(IniPath()), records);
  EXPECT_EQ(OnDisk(folder), onDisk);
  EXPECT_EQ(m_server.Requests().size(), requests);
}

// `--refresh-catalogue` does not run while a window of the program runs: it says where to update
// the catalogue, fails, and asks no service anything.
TEST_F(CommandLineE2ETest, RefreshingTheCatalogueIsRefusedWhileAWindowRuns) {
  {
    IniFile ini(IniPath());
    ini.WriteInteger(QStringLiteral("Preferences"), QStringLiteral("CheckForUpdates"), 0);
    ASSERT_TRUE(ini.Save());
  }
  QProcess window;
  StartIn(window, {}, true);
  ASSERT_TRUE(WaitForAWindowAnswering(window));
  const QString catalogue = m_sandbox.AppDataFolder() + QStringLiteral("Mervath.dat");
  const QByteArray before = TestSandbox::ReadFile(catalogue);

  const Outcome refused = Run({QStringLiteral("--refresh-catalogue")});
  EXPECT_EQ(refused.Status, 2);
  EXPECT_EQ(refused.Err, QStringLiteral("talewick-pro: Talewick Pro is running; update the "
                                        "catalogue from its window (Edit > Update "
                                        "Catalogue...).\n"));
  EXPECT_TRUE(m_server.Requests().empty());
  EXPECT_TRUE(TestSandbox::ReadFile(catalogue) == before);
  EXPECT_EQ(window.state(), QProcess::Running);
  EXPECT_EQ(EndWindow(window), 0) << window.readAllStandardError().constData();
}

}  // namespace
