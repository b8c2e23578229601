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
#include <optional>
#include <ostream>
#include <string>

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

// Content of one version of a file: MakeContent(Size, Seed), with the byte at FlipAt flipped.
struct Content {
  qint64 Size;
  quint32 Seed;
  qint64 FlipAt = -1;
  QByteArray Bytes() const {
    const QByteArray bytes = HttpTestServer::MakeContent(Size, Seed);
    return FlipAt < 0 ? bytes : Flipped(bytes, FlipAt);
  }
};

// A file a.mp3 that does not match what the catalogue says of it, beside a right file b.mp3.
struct MismatchCase {
  const char* Name;
  Content Catalogue;            // the version whose size and MD5 the catalogue lists
  std::vector<Content> Served;  // one per request of a.mp3, the last one from then on
  std::optional<Content> Published = std::nullopt;  // the archive's metadata lists this one
  // Expected:
  bool Finishes = true;
  std::optional<Content> Final = std::nullopt;  // a.mp3 under its final name (none on failure)
  std::vector<bool> WholeRequests = {};         // each request of a.mp3 without a Range
  int MetadataRequests = 0;
  const char* ErrorStatus = nullptr;                     // the status line of a failed book
  std::optional<Content> CatalogueAfter = std::nullopt;  // the version the catalogue lists after
};

void PrintTo(const MismatchCase& c, std::ostream* os) { *os << c.Name; }

const Content kA{.Size = 90000, .Seed = 3};
const Content kOld{.Size = 40000, .Seed = 6};
const Content kRemade{.Size = 41000, .Seed = 7};

const MismatchCase kMismatches[] = {
    // A flipped byte: fetched again from the start, and it passes when right.
    {.Name = "FlippedByteIsFetchedAgain",
     .Catalogue = kA,
     .Served = {{.Size = 90000, .Seed = 3, .FlipAt = 45000}, kA},
     .Final = kA,
     .WholeRequests = {true, true},
     .CatalogueAfter = kA},
    // Wrong every time: the book fails with the file's name, which never takes its final name.
    {.Name = "StaysWrong",
     .Catalogue = kA,
     .Served = {{.Size = 90000, .Seed = 3, .FlipAt = 25000}},
     .Finishes = false,
     .WholeRequests = {true, true},
     .ErrorStatus = "Error: a.mp3: its contents do not match the published checksum",
     .CatalogueAfter = kA},
    // An old catalogue checksum gives way to the archive's current one, which is kept.
    {.Name = "ArchiveHasANewerVersion",
     .Catalogue = kOld,
     .Served = {kRemade},
     .Published = kRemade,
     .Final = kRemade,
     .WholeRequests = {true},
     .MetadataRequests = 1,
     .CatalogueAfter = kRemade},
    // The archive agrees with the catalogue, not with the file: it is fetched again.
    {.Name = "ArchiveAgreesWithTheCatalogue",
     .Catalogue = kA,
     .Served = {{.Size = 90000, .Seed = 3, .FlipAt = 100}, kA},
     .Published = kA,
     .Final = kA,
     .WholeRequests = {true, true},
     .MetadataRequests = 1,
     .CatalogueAfter = kA},
};

class MismatchTest : public DownloadVerificationTest,
                     public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(MismatchTest, TheFileIsFetchedAgainOrFailsAndNeverTakesAWrongFinalName) {
  const MismatchCase& c = GetParam();
  const QByteArray catalogued = c.Catalogue.Bytes();
  const QByteArray b = HttpTestServer::MakeContent(20000, 5);
  InstallBook({{QStringLiteral("a.mp3"), catalogued.size(), Md5(catalogued), c.Served[0].Bytes()},
               {QStringLiteral("b.mp3"), b.size(), Md5(b), b}});
  std::vector<HttpFault> script;
  for (const Content& served : c.Served) script.push_back(Serving(served.Bytes()));
  m_server.SetScript(Path(QStringLiteral("a.mp3")), script);
  m_server.SetDefaultFault(Path(QStringLiteral("a.mp3")), script.back());
  if (c.Published) {
    const QByteArray published = c.Published->Bytes();
    PublishOnArchive(QStringLiteral("a.mp3"), published.size(), Md5(published));
  }

  DownloadWindow* window = Download();
  ASSERT_TRUE(WaitFor([window] { return Ended(window); }));
  ASSERT_TRUE(WaitFor([window] { return !window->engine.IsBusy(); }));
  EXPECT_EQ(window->DownloadState, c.Finishes ? dsFinished : dsError);
  EXPECT_EQ(WholeRequests(QStringLiteral("a.mp3")), c.WholeRequests);
  EXPECT_EQ(m_server.RequestCount("/metadata/bk"), c.MetadataRequests);
  EXPECT_FALSE(QFile::exists(BookFolder() + QStringLiteral("a.mp3")) && !c.Final)
      << "a wrong file took its final name";
  if (c.Final) {
    EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("a.mp3")), c.Final->Bytes());
    EXPECT_FALSE(QFile::exists(BookFolder() + QStringLiteral("a.mp3.part")));
    // Each byte of the book counts once, however often it was fetched.
    EXPECT_EQ(window->DownloadedBytes, c.Final->Size + b.size());
  }
  if (c.Finishes) {
    EXPECT_TRUE(QFile::exists(BookFolder() + QStringLiteral("Playlist.m3u")));
  } else {
    EXPECT_EQ(window->statusLabel->text(), QString::fromUtf8(c.ErrorStatus));
    EXPECT_FALSE(QFile::exists(BookFolder() + QStringLiteral("Playlist.m3u")));
    // The book can be tried again (Resume), and the record keeps it.
    EXPECT_TRUE(window->pauseResumeButton->isEnabled());
    EXPECT_TRUE(window->KeepsRecord());
  }
  const QByteArray after = c.CatalogueAfter->Bytes();
  const QList<CatalogueFileCheck> files = GetBookFileChecks(500, 1);
  ASSERT_EQ(files.size(), 2);
  EXPECT_EQ(files[0].MD5, Md5(after));
  EXPECT_EQ(files[0].Size, after.size());
  EXPECT_EQ(GetBookFormatSize(500, 1), after.size() + b.size());
}

INSTANTIATE_TEST_SUITE_P(Mismatches, MismatchTest, ::testing::ValuesIn(kMismatches),
                         [](const ::testing::TestParamInfo<MismatchCase>& info) {
                           return std::string(info.param.Name);
                         });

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
