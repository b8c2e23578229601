// Every downloaded file is checked before it takes its final name: books from a real catalogue
// whose files carry sizes and MD5s, served by a real HTTP server on 127.0.0.1 (which also answers
// as the Internet Archive's metadata service when a test points the program at it), downloaded
// into a sandbox folder by real download windows on the offscreen platform.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <functional>

#include "app/ini_file.h"
#include "app/preferences.h"
#include "catalogue/catalogue_database.h"
#include "support/catalogue_fixture.h"
#include "support/http_test_server.h"
#include "support/sandbox.h"
#include "ui/download_manager.h"
#include "ui/download_window.h"
#include "ui_test_helpers.h"

namespace {

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 60000) {
  return WaitWithEvents(condition, timeoutMs);
}

QString Md5(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QByteArray Flipped(QByteArray bytes, qint64 at) {
  bytes[at] = char(bytes[at] ^ 0x01);
  return bytes;
}

HttpFault Serving(const QByteArray& body) {
  HttpFault fault;
  fault.Replace = true;
  fault.NewBody = body;
  return fault;
}

// One file of the test book: what the catalogue says of it and what the server sends.
struct BookFile {
  QString Name;
  std::optional<qint64> CatalogueSize;
  QString CatalogueMd5;  // empty: the catalogue has none
  QByteArray Served;
};

class DownloadVerificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.Start());
    DestinationFolderPath = m_sandbox.Path(QStringLiteral("Books/"));
    IniFilePath = m_sandbox.Path(QStringLiteral("Mervath.ini"));
    m_manager = std::make_unique<DownloadManager>(&m_main, nullptr);
  }
  void TearDown() override {
    m_manager.reset();
    CloseCatalogueDatabase();
    qunsetenv("TALEWICK_ARCHIVE_URL");
    m_server.Stop();
  }

  // Book 500 "Test Book" in MP3 64 kbps, its files under /download/bk/ on the test server.
  void InstallBook(const QList<BookFile>& files) {
    FixtureSourceBook book;
    book.Id = 500;
    book.Title = QStringLiteral("Test Book");
    book.Authors = {{QStringLiteral("Ann"), QStringLiteral("Author")}};
    book.Url = QStringLiteral("https://librivox.org/test-book/");
    book.ArchiveId = QStringLiteral("bk");
    for (const BookFile& file : files) {
      book.Files.append(
          {file.Name, QStringLiteral("64Kbps MP3"), file.CatalogueSize, file.CatalogueMd5});
      HttpTestFile served;
      served.Body = file.Served;
      served.ETag = "\"v1\"";
      m_server.AddFile(Path(file.Name), served);
    }
    m_database =
        BuildCatalogueFixture(m_sandbox.Path(QStringLiteral("cat")), {CatalogueSourceLine(book)});
    ExecuteOnCatalogue(m_database, QStringLiteral("UPDATE Files SET FileURI = replace(FileURI, "
                                                  "'https://archive.org', '%1')")
                                       .arg(m_server.Url(QString())));
    OpenCatalogueDatabase(m_database);
  }

  // Makes the test server the Internet Archive, whose metadata lists the file as given.
  void PublishOnArchive(const QString& name, qint64 size, const QString& md5) {
    const QJsonObject file{{QStringLiteral("name"), name},
                           {QStringLiteral("format"), QStringLiteral("64Kbps MP3")},
                           {QStringLiteral("size"), QString::number(size)},
                           {QStringLiteral("md5"), md5}};
    HttpTestFile metadata;
    metadata.Body = QJsonDocument(QJsonObject{{QStringLiteral("files"), QJsonArray{file}}})
                        .toJson(QJsonDocument::Compact);
    m_server.AddFile("/metadata/bk", metadata);
    qputenv("TALEWICK_ARCHIVE_URL", m_server.Url(QString()).toUtf8());
  }

  static QByteArray Path(const QString& name) { return "/download/bk/" + name.toUtf8(); }
  QString BookFolder() const { return DestinationFolderPath + QStringLiteral("Test Book/"); }
  DownloadWindow* Window() const { return m_manager->ActiveDownloadWindows().value(0); }

  DownloadWindow* Download() {
    m_manager->DownloadAudiobook(
        {500, QStringLiteral("Test Book"), QStringLiteral("https://librivox.org/test-book/")},
        BookFormat::Mp3Low);
    DownloadWindow* window = Window();
    EXPECT_NE(window, nullptr);
    return window;
  }
  static bool Ended(const DownloadWindow* window) {
    return window->DownloadState == dsFinished || window->DownloadState == dsError;
  }
  // Whether each request for the file asked for it whole (no Range), in order.
  std::vector<bool> WholeRequests(const QString& name) const {
    std::vector<bool> whole;
    for (const HttpLoggedRequest& request : m_server.Requests(Path(name)))
      whole.push_back(!request.HasHeader("Range"));
    return whole;
  }

  TestSandbox m_sandbox;
  HttpTestServer m_server;
  QWidget m_main;
  std::unique_ptr<DownloadManager> m_manager;
  QString m_database;
};

TEST_F(DownloadVerificationTest, FilesMatchingTheirChecksumsPassAndTheBookSaysItWasVerified) {
  const QByteArray a = HttpTestServer::MakeContent(70000, 1);
  const QByteArray b = HttpTestServer::MakeContent(30000, 2);
  InstallBook({{QStringLiteral("a.mp3"), a.size(), Md5(a), a},
               {QStringLiteral("b.mp3"), b.size(), Md5(b).toUpper(), b}});
  DownloadWindow* window = Download();
  ASSERT_TRUE(WaitFor([window] { return Ended(window); }));
  EXPECT_EQ(window->DownloadState, dsFinished);
  EXPECT_EQ(window->statusLabel->text(), QStringLiteral("Finished! All files verified."));
  EXPECT_TRUE(window->statusLabel->toolTip().contains(QStringLiteral("MD5 checksum")));
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("a.mp3")), a);
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("b.mp3")), b);
  EXPECT_EQ(m_server.RequestCount(Path(QStringLiteral("a.mp3"))), 1);
  EXPECT_TRUE(QFile::exists(BookFolder() + QStringLiteral("Playlist.m3u")));
}

TEST_F(DownloadVerificationTest, AFlippedByteIsFetchedAgainFromTheStartAndPassesWhenRight) {
  const QByteArray a = HttpTestServer::MakeContent(90000, 3);
  InstallBook({{QStringLiteral("a.mp3"), a.size(), Md5(a), a}});
  m_server.SetScript(Path(QStringLiteral("a.mp3")),
                     {Serving(Flipped(a, a.size() / 2)), Serving(a)});
  DownloadWindow* window = Download();
  ASSERT_TRUE(WaitFor([window] { return Ended(window); }));
  EXPECT_EQ(window->DownloadState, dsFinished);
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("a.mp3")), a);
  EXPECT_EQ(WholeRequests(QStringLiteral("a.mp3")), std::vector<bool>({true, true}));
  // Each byte of the book counts once, however often it was fetched.
  EXPECT_EQ(window->DownloadedBytes, a.size());
  EXPECT_FALSE(QFile::exists(BookFolder() + QStringLiteral("a.mp3.part")));
}

TEST_F(DownloadVerificationTest, AFileThatStaysWrongFailsWithItsNameAndNeverTakesItsFinalName) {
  const QByteArray a = HttpTestServer::MakeContent(50000, 4);
  const QByteArray b = HttpTestServer::MakeContent(20000, 5);
  InstallBook({{QStringLiteral("a.mp3"), a.size(), Md5(a), Flipped(a, 25000)},
               {QStringLiteral("b.mp3"), b.size(), Md5(b), b}});
  DownloadWindow* window = Download();
  ASSERT_TRUE(WaitFor([window] { return window->DownloadState == dsError; }));
  ASSERT_TRUE(WaitFor([window] { return !window->engine.IsBusy(); }));
  EXPECT_EQ(window->statusLabel->text(),
            QStringLiteral("Error: a.mp3: its contents do not match the published checksum"));
  EXPECT_EQ(WholeRequests(QStringLiteral("a.mp3")), std::vector<bool>({true, true}));
  EXPECT_FALSE(QFile::exists(BookFolder() + QStringLiteral("a.mp3")));
  EXPECT_FALSE(QFile::exists(BookFolder() + QStringLiteral("Playlist.m3u")));
  // The book can be tried again (Resume), and the record keeps it.
  EXPECT_TRUE(window->pauseResumeButton->isEnabled());
  EXPECT_TRUE(window->KeepsRecord());
}

TEST_F(DownloadVerificationTest, AnOldCatalogueChecksumGivesWayToTheArchivesCurrentOne) {
  const QByteArray old = HttpTestServer::MakeContent(40000, 6);
  const QByteArray remade = HttpTestServer::MakeContent(41000, 7);
  InstallBook({{QStringLiteral("a.mp3"), old.size(), Md5(old), remade}});
  PublishOnArchive(QStringLiteral("a.mp3"), remade.size(), Md5(remade));
  DownloadWindow* window = Download();
  ASSERT_TRUE(WaitFor([window] { return Ended(window); }));
  EXPECT_EQ(window->DownloadState, dsFinished);
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("a.mp3")), remade);
  EXPECT_EQ(m_server.RequestCount(Path(QStringLiteral("a.mp3"))), 1);
  EXPECT_EQ(m_server.RequestCount("/metadata/bk"), 1);
  const QList<CatalogueFileCheck> files = GetBookFileChecks(500, 1);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files[0].MD5, Md5(remade));
  EXPECT_EQ(files[0].Size, remade.size());
  EXPECT_EQ(GetBookFormatSize(500, 1), remade.size());
}

TEST_F(DownloadVerificationTest, WhenTheArchiveAgreesWithNeitherTheFileIsFetchedAgain) {
  const QByteArray a = HttpTestServer::MakeContent(40000, 8);
  InstallBook({{QStringLiteral("a.mp3"), a.size(), Md5(a), a}});
  m_server.SetScript(Path(QStringLiteral("a.mp3")), {Serving(Flipped(a, 100)), Serving(a)});
  PublishOnArchive(QStringLiteral("a.mp3"), a.size(), Md5(a));
  DownloadWindow* window = Download();
  ASSERT_TRUE(WaitFor([window] { return Ended(window); }));
  EXPECT_EQ(window->DownloadState, dsFinished);
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("a.mp3")), a);
  EXPECT_EQ(GetBookFileChecks(500, 1).value(0).MD5, Md5(a));
}

TEST_F(DownloadVerificationTest, ARestoredBookWhoseBytesOnDiskWereDamagedIsCaught) {
  const QByteArray a = HttpTestServer::MakeContent(400000, 9);
  InstallBook({{QStringLiteral("a.mp3"), a.size(), Md5(a), a}});
  HttpFault slow = HttpFault::Make(HttpFault::Kind::Slow);
  slow.SlowChunk = 4096;
  slow.DelayMs = 20;
  m_server.SetDefaultFault(Path(QStringLiteral("a.mp3")), slow);
  DownloadWindow* window = Download();
  ASSERT_TRUE(WaitFor([window] { return window->DownloadedBytes > 100000; }));
  m_manager->SaveUnfinishedDownloads();
  m_manager.reset();
  const IniFile ini(IniFilePath);
  EXPECT_EQ(ini.ReadString(QStringLiteral("Book0_File0"), QStringLiteral("FileMD5"), QString()),
            Md5(a));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Book0_File0"), QStringLiteral("FileExpectedSize"), 0),
            a.size());

  // The bytes kept on disk go bad while the program is not running.
  const QString part = BookFolder() + QStringLiteral("a.mp3.part");
  const QByteArray kept = TestSandbox::ReadFile(part);
  ASSERT_GT(kept.size(), 50000);
  TestSandbox::WriteFile(part, Flipped(kept, 5000));
  m_server.SetDefaultFault(Path(QStringLiteral("a.mp3")), HttpFault());
  m_manager = std::make_unique<DownloadManager>(&m_main, nullptr);
  m_manager->RestoreUnfinishedDownloads();
  window = Window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitFor([window] { return Ended(window); }));
  EXPECT_EQ(window->DownloadState, dsFinished);
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("a.mp3")), a);
  // Resumed where the record ended, then, the whole being wrong, fetched again from byte 0.
  const std::vector<bool> whole = WholeRequests(QStringLiteral("a.mp3"));
  ASSERT_GE(whole.size(), 3u);
  EXPECT_FALSE(whole[whole.size() - 2]);
  EXPECT_TRUE(whole.back());
}

TEST_F(DownloadVerificationTest, FilesWithoutAChecksumAreCheckedByTheirSize) {
  struct Case {
    const char* Name;
    qint64 Served;
    TDownloadState Ends;
    const char* Status;
  };
  const Case cases[] = {
      {"right", 30000, dsFinished, "Finished! All files verified (1 by size only)."},
      {"longer", 30500, dsError, "Error: a.mp3: its size does not match the published size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    m_manager = std::make_unique<DownloadManager>(&m_main, nullptr);
    QDir(BookFolder()).removeRecursively();
    const QByteArray body = HttpTestServer::MakeContent(c.Served, 10);
    InstallBook({{QStringLiteral("a.mp3"), 30000, QString(), body}});
    DownloadWindow* window = Download();
    ASSERT_TRUE(WaitFor([window] { return Ended(window); }));
    EXPECT_EQ(window->DownloadState, c.Ends);
    EXPECT_EQ(window->statusLabel->text(), QString::fromUtf8(c.Status));
    EXPECT_EQ(QFile::exists(BookFolder() + QStringLiteral("a.mp3")), c.Ends == dsFinished);
    ASSERT_TRUE(WaitFor([window] { return !window->engine.IsBusy(); }));
    CloseCatalogueDatabase();
  }
}

}  // namespace
