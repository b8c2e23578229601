// Download windows for real: books from a real catalogue file, served by a real HTTP server on
// 127.0.0.1, downloaded into a sandbox folder, with the windows on the offscreen platform.
#include "ui/download_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <map>

#include "app/ini_file.h"
#include "app/preferences.h"
#include "catalogue/catalogue_database.h"
#include "desktop/desktop_notifications.h"
#include "download/download_planning.h"
#include "download/overall_progress.h"
#include "download/unfinished_downloads.h"
#include "support/catalogue_fixture.h"
#include "support/http_test_server.h"
#include "support/notification_service.h"
#include "support/private_bus.h"
#include "support/sandbox.h"
#include "ui/download_manager.h"
#include "ui/message_box_texts.h"
#include "ui_test_helpers.h"

namespace {

using M = MessageBoxTexts;

// Keeps the arguments of the latest call and drops the fourth one, so a test sees the current
// state and not the history. Value starts at -1, outside the 0 to 1000 scale of the progress
// values the tests compare, so a display that was not called yet differs from one that was told 0.
struct RecordingDisplay : TaskbarProgressDisplay {
  void ShowProgress(bool active, TaskbarProgressState state, qint64 value, qint64) override {
    Active = active;
    State = state;
    Value = value;
  }
  bool Active = false;
  TaskbarProgressState State = fstpsNoProgress;
  qint64 Value = -1;
};

// Waits by running the event loop through WaitWithEvents, because the downloads and the windows'
// updates need events to move on. The result has to be checked: false means the condition did not
// come true in the given time, 30 seconds unless a test asks for more or less.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000) {
  return WaitWithEvents(condition, timeoutMs);
}

// Watches for a message box while it lives; once one is up and the condition holds, notes what
// it shows and presses the answer (once).
class BoxAnswerer {
 public:
  // Construct it before the action that opens the box. The box runs an event loop of its own
  // inside that action, so the test's next statement is not reached until the box is answered; the
  // 10 ms timer keeps firing in that inner loop and does the answering. Two answerers alive at
  // once would both look at the same box, which is why a waiting one should end its life before
  // the next is made.
  explicit BoxAnswerer(
      QMessageBox::StandardButton answer, std::function<bool()> condition = [] { return true; }) {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this, answer, condition] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // The condition is evaluated on each tick on which a box is up, until it returns true. A
      // test can therefore hold the answer back, or use the condition as a hook that runs just
      // before the click.
      if (box == nullptr || !condition()) return;
      // Stopped before the click, since the click lets other code run, which may open another box.
      // With the timer stopped, that box stays unanswered by this object.
      m_timer.stop();
      Shown = true;
      Caption = box->windowTitle();
      Text = box->text();
      Icon = box->icon();
      Buttons = box->standardButtons();
      // Kept for comparing addresses. The owner may be destroyed once the box is answered, so a
      // test should follow this pointer only while it knows that the window still lives.
      Owner = box->parentWidget();
      // Qt answers NoButton when the box has no such button or when it is not a standard one, so a
      // box without a default is recorded as NoButton and not as a crash.
      Default = box->standardButton(box->defaultButton());
      Escape = box->standardButton(box->escapeButton());
      // The click comes last because it ends the box: its owner carries on and may delete it, so
      // everything the test wants to know has been copied by now.
      box->button(answer)->click();
    });
    m_timer.start();
  }

  bool Shown = false;
  QString Caption, Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons Buttons;
  QWidget* Owner = nullptr;
  QMessageBox::StandardButton Default = QMessageBox::NoButton;  // Enter
  QMessageBox::StandardButton Escape = QMessageBox::NoButton;

 private:
  // Declared last, so it is destroyed first. The connected function writes to the fields above and
  // must not run once they are gone.
  QTimer m_timer;
};

struct ServedFile {
  QString Name;
  qint64 Size;
};

class DownloadWindowTest : public ::testing::Test {
 protected:
  // DestinationFolderPath and IniFilePath are globals of the program and not members of the
  // fixture. Each test gets them set anew here, so a test may change them without putting them
  // back. They point into the sandbox before any book is started, which keeps downloads and
  // records out of the user's own folders.
  void SetUp() override {
    ASSERT_TRUE(m_server.Start());
    DestinationFolderPath = m_sandbox.Path(QStringLiteral("Books/"));
    IniFilePath = m_sandbox.Path(QStringLiteral("Mervath.ini"));
    m_manager = std::make_unique<DownloadManager>(&m_main, &m_display);
  }
  // The manager goes first and takes its windows along, while the catalogue and the server they
  // work with are still there. A test may have reset the manager already; a second reset does
  // nothing.
  void TearDown() override {
    m_manager.reset();
    CloseCatalogueDatabase();
    m_server.Stop();
  }

  // One format of a book with its files. An empty list is allowed: the loops in InstallBooks then
  // add nothing, and the book is in the catalogue without that format.
  struct FormatFiles {
    const char* Format;  // "64Kbps MP3", "128Kbps MP3", "Ogg Vorbis"
    QList<ServedFile> Files;
  };
  struct SpecBook {
    qint64 Id;
    QString Title;
    QList<FormatFiles> Formats;
  };

  // A catalogue of the books whose addresses point at the test server, which serves the files
  // (all under /download/bk/).
  void InstallBooks(const QList<SpecBook>& specs) {
    // The books' source lines are collected first and written to one catalogue at the end. On the
    // way each file is registered with the server under the same name and size the catalogue gives
    // it, so the two agree unless a test installs a fault.
    QList<QByteArray> lines;
    for (const SpecBook& spec : specs) {
      FixtureSourceBook book;
      book.Id = spec.Id;
      book.Title = spec.Title;
      book.Authors = {{QStringLiteral("Ann"), QStringLiteral("Author")}};
      book.Url = QStringLiteral("https://librivox.org/test-book/");
      // All books share this archive name, so their files share one folder on the server, and
      // m_bodies is keyed by the bare file name too. File names must therefore differ between all
      // the books of a test, or the later file replaces the earlier one's body.
      book.ArchiveId = QStringLiteral("bk");
      for (const FormatFiles& format : spec.Formats) {
        for (const ServedFile& file : format.Files) {
          book.Files.append({file.Name, QString::fromLatin1(format.Format), file.Size});
          // The seed grows with each file, so two files of equal size get different content. A
          // download that ended up under the wrong name then fails the byte comparison instead of
          // passing by chance.
          const QByteArray body = HttpTestServer::MakeContent(file.Size, quint32(++m_seed));
          m_bodies.insert(file.Name, body);
          HttpTestFile served;
          served.Body = body;
          // The quotes belong to the value, as HTTP writes a strong validator. The same tag for
          // every file is enough because a tag is compared for one address at a time.
          served.ETag = "\"v1\"";
          m_server.AddFile(Path(file.Name), served);
        }
      }
      lines.append(CatalogueSourceLine(book));
    }
    const QString db = BuildCatalogueFixture(m_sandbox.Path(QStringLiteral("cat")), lines);
    // The fixture builds addresses on the public archive host. They are rewritten in the database
    // before it is opened, so the program reads addresses of the local server from its first query
    // on and needs no switch for tests.
    ExecuteOnCatalogue(db, QStringLiteral("UPDATE Files SET FileURI = replace(FileURI, "
                                          "'https://archive.org', '%1')")
                               .arg(m_server.Url(QString())));
    OpenCatalogueDatabase(db);
  }
  // Book 500 "Test Book" in MP3 64 kbps (and Ogg Vorbis).
  void InstallBook(const QList<ServedFile>& mp3, const QList<ServedFile>& ogg = {}) {
    // With no Ogg list given, the second format has no files at all. That is how a test gets a
    // book that can be asked for in a format it does not have.
    InstallBooks({{500, QStringLiteral("Test Book"), {{"64Kbps MP3", mp3}, {"Ogg Vorbis", ogg}}}});
  }

  // Book 500 with two files of which the second answers 404, in a folder that also holds a file
  // of the user's, started; the window once it shows the error state (null if it never does).
  DownloadWindow* StartBookWithAMissingChapter() {
    // Both files are 2000 bytes, so a complete retry ends at exactly 4000. The first one is served
    // normally, which leaves the failed book with bytes that are worth keeping.
    InstallBook({{QStringLiteral("a_64kb.mp3"), 2000}, {QStringLiteral("b_64kb.mp3"), 2000}});
    m_server.SetDefaultFault(Path(QStringLiteral("b_64kb.mp3")), HttpFault::StatusCode(404));
    QDir().mkpath(BookFolder());
    // Written before the download starts, so the folder is not new to the program and holds
    // something it did not create. Tests that delete the book look for this file afterwards.
    TestSandbox::WriteFile(BookFolder() + QStringLiteral("notes.txt"), "the user's");
    m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
    DownloadWindow* window = Window();
    // Waits for the error state alone. The engine may still be busy at this moment, so callers
    // that depend on it being idle wait for that separately.
    return WaitUntil([window] { return window->DownloadState == dsError; }) ? window : nullptr;
  }

  static QByteArray Path(const QString& name) { return "/download/bk/" + name.toUtf8(); }
  // The file's content as served.
  QByteArray Content(const QString& name) const { return m_bodies.value(name); }
  // Sends 1024 bytes per delay. At the default 40 ms that is about 25 KB a second: 200000 bytes
  // are some 196 chunks and take nearly 8 seconds, long enough to press buttons in the middle of a
  // download.
  void SlowDown(const QString& name, int delayMs = 40) {
    HttpFault slow = HttpFault::Make(HttpFault::Kind::Slow);
    slow.SlowChunk = 1024;
    slow.DelayMs = delayMs;
    m_server.SetDefaultFault(Path(name), slow);
  }
  // A default-made fault means normal service, so this clears whatever default fault the file has,
  // a 404 as well as a slow answer.
  void SpeedUp(const QString& name) { m_server.SetDefaultFault(Path(name), HttpFault()); }

  // The row a search would hand over for the book that InstallBook installs: its id and title must
  // match the ones there, as the folder name comes from the title and the files from the id.
  static TSearchResultData Row() {
    return {500, QStringLiteral("Test Book"), QStringLiteral("https://librivox.org/test-book/")};
  }
  // Worked out from the current DestinationFolderPath at each call, so it follows a test that
  // changes the destination. It ends in a slash, as the windows' own AudiobookFolder does.
  QString BookFolder() const { return DestinationFolderPath + QStringLiteral("Test Book/"); }
  // Indexes follow the order in which the books were started or restored, and they shift when a
  // window closes. The index must exist, so tests check the size of the list or know that one book
  // was started.
  DownloadWindow* Window(int i = 0) const { return m_manager->ActiveDownloadWindows().at(i); }

  TestSandbox m_sandbox;
  HttpTestServer m_server;
  QWidget m_main;
  RecordingDisplay m_display;
  // Tests replace it to play a restart of the program: reset, then a new manager on the same ini
  // file. Pointers from Window() die with the old manager.
  std::unique_ptr<DownloadManager> m_manager;
  QHash<QString, QByteArray> m_bodies;
  int m_seed = 0;
};

// The names are listed in an order that is neither text nor number order. Sorted as text, ignoring
// case, they are BK_1, bk_10, bk_2, because the dot sorts before 0 and 1 before 2; sorted by
// number, bk_2 would come before bk_10. The playlist check tells these orders apart.
TEST_F(DownloadWindowTest, AThreeFileBookFinishesByteExactWithItsPlaylistInTextOrder) {
  InstallBook({{QStringLiteral("bk_2.mp3"), 30000},
               {QStringLiteral("bk_10.mp3"), 40000},
               {QStringLiteral("BK_1.mp3"), 20000}});
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  ASSERT_EQ(m_manager->ActiveDownloadWindows().size(), 1);
  DownloadWindow* window = Window();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("0% Test Book"));
  EXPECT_EQ(window->titleLabel->text(), QStringLiteral("Test Book"));
  // These values are checked before the event loop has run, so they have to be set by the call
  // itself and not by the first bytes that arrive. The overall size is the catalogue's 30000 +
  // 40000 + 20000.
  EXPECT_EQ(window->AudiobookFolder, BookFolder());
  EXPECT_EQ(window->OverallSize, 90000);
  EXPECT_EQ(window->AudiobookURL, QStringLiteral("https://librivox.org/test-book/"));
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->parentWidget() == nullptr && window->isWindow());
  EXPECT_TRUE(m_display.Active);

  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsFinished; }));
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("BK_1.mp3")),
            Content(QStringLiteral("BK_1.mp3")));
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("bk_10.mp3")),
            Content(QStringLiteral("bk_10.mp3")));
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("bk_2.mp3")),
            Content(QStringLiteral("bk_2.mp3")));
  // Bare names with no folder keep the playlist valid when the whole folder is moved. Lines end in
  // CR LF, the last one included.
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("Playlist.m3u")),
            QByteArray("BK_1.mp3\r\nbk_10.mp3\r\nbk_2.mp3\r\n"));
  // The fixture's files are given a name, a format and a size, so the size is all there is to
  // compare. The text must admit this for all three and not claim more.
  EXPECT_EQ(window->statusLabel->text(),
            QStringLiteral("Finished! All files verified (3 by size only)."));
  EXPECT_TRUE(window->playButton->isEnabled());
  EXPECT_FALSE(window->pauseResumeButton->isEnabled());
  EXPECT_EQ(window->cancelCloseButton->text(), QStringLiteral("&Close"));
  EXPECT_EQ(window->cancelCloseButton->toolTip(), QStringLiteral("Close the download window"));
  EXPECT_EQ(window->progressBar->value(), 1000);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("100% Test Book"));
  // 90000 bytes are 87.89 KB. The expected 87.8 shows that sizes are cut to three digits and not
  // rounded up, so the text does not run ahead of what has arrived.
  EXPECT_EQ(window->downloadedLabel->text(),
            QStringLiteral("Downloaded: 87.8 KB of 87.8 KB (100%)"));
  EXPECT_TRUE(window->transferRateLabel->text().startsWith(QStringLiteral("Transfer rate: ")));
  EXPECT_EQ(m_manager->Progress().ProgressValue(), 1000);

  // Closing a finished book asks nothing and keeps everything.
  BoxAnswerer seen(QMessageBox::Yes);
  window->cancelCloseButton->click();
  ASSERT_TRUE(WaitUntil([this] { return m_manager->ActiveDownloadWindows().isEmpty(); }));
  EXPECT_FALSE(seen.Shown);
  // Three audio files and the playlist. The answerer above would have said Yes to a question about
  // deleting, so a question asked by mistake shows up here as well as in Shown.
  EXPECT_EQ(QDir(BookFolder()).entryList(QDir::Files).size(), 4);
  EXPECT_FALSE(m_display.Active);
}

TEST_F(DownloadWindowTest, ADuplicateComesToTheFrontAndAnotherFormatSharesTheFolder) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 5000}}, {{QStringLiteral("a.ogg"), 7000}});
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  // Asked for again before any event was handled, so the first window is already in the list
  // although its download has hardly begun.
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  ASSERT_EQ(m_manager->ActiveDownloadWindows().size(), 1);
  ASSERT_TRUE(WaitUntil([this] { return Window()->DownloadState == dsFinished; }));
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);  // finished windows count as well
  EXPECT_EQ(m_manager->ActiveDownloadWindows().size(), 1);
  m_manager->DownloadAudiobook(Row(), BookFormat::OggVorbis);
  ASSERT_EQ(m_manager->ActiveDownloadWindows().size(), 2);
  // The folder belongs to the book and not to the format, so the second format does not get a
  // folder with a suffix.
  EXPECT_EQ(Window(1)->AudiobookFolder, Window(0)->AudiobookFolder);
  ASSERT_TRUE(WaitUntil([this] { return Window(1)->DownloadState == dsFinished; }));
  // The first format's playlist is not the second's to replace: it writes its own beside it.
  EXPECT_EQ(QDir(BookFolder()).entryList(QDir::Files),
            (QStringList{QStringLiteral("a.ogg"), QStringLiteral("a_64kb.mp3"),
                         QStringLiteral("Playlist (2).m3u"), QStringLiteral("Playlist.m3u")}));
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("Playlist (2).m3u")),
            QByteArray("a.ogg\r\n"));
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("Playlist.m3u")),
            QByteArray("a_64kb.mp3\r\n"));
  // Totals: 5000 + 7000 of 12000.
  EXPECT_EQ(m_manager->Progress().TotalSizeToDownload(), 12000);
  // A finished window keeps its share of the totals for as long as it is open. The value is in
  // thousandths, so 12000 of 12000 is 1000.
  EXPECT_EQ(m_manager->Progress().ProgressValue(), 1000);
}

TEST_F(DownloadWindowTest, TwoBooksOfTheSameTitleDownloadIntoFoldersOfTheirOwn) {
  InstallBooks({{500,
                 QStringLiteral("Test Book"),
                 {{"64Kbps MP3", {{QStringLiteral("a_64kb.mp3"), 30000}}}}},
                {501,
                 QStringLiteral("Test Book"),
                 {{"64Kbps MP3", {{QStringLiteral("b_64kb.mp3"), 30000}}},
                  {"Ogg Vorbis", {{QStringLiteral("b.ogg"), 20000}}}}}});
  // Keeps the first book from finishing early, so its folder is in use by a running download when
  // the second book of that title asks for one.
  SlowDown(QStringLiteral("a_64kb.mp3"));
  const TSearchResultData other{501, QStringLiteral("Test Book"),
                                QStringLiteral("https://librivox.org/test-book/")};
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  m_manager->DownloadAudiobook(other, BookFormat::Mp3Low);
  m_manager->DownloadAudiobook(
      other, BookFormat::OggVorbis);  // the same book's other format joins its folder
  ASSERT_EQ(m_manager->ActiveDownloadWindows().size(), 3);
  // The suffix is the second book's id. The first book keeps the plain title, and the id makes the
  // other name the same for each format of book 501.
  const QString otherFolder = DestinationFolderPath + QStringLiteral("Test Book (501)/");
  EXPECT_EQ(Window(0)->AudiobookFolder, BookFolder());
  EXPECT_EQ(Window(1)->AudiobookFolder, otherFolder);
  EXPECT_EQ(Window(2)->AudiobookFolder, otherFolder);
  SpeedUp(QStringLiteral("a_64kb.mp3"));
  for (int i = 0; i < 3; ++i) {
    DownloadWindow* window = Window(i);
    ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsFinished; })) << i;
  }
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("a_64kb.mp3")),
            Content(QStringLiteral("a_64kb.mp3")));
  EXPECT_FALSE(QFileInfo::exists(BookFolder() + QStringLiteral("b_64kb.mp3")));
  for (const char* name : {"b_64kb.mp3", "b.ogg"})
    EXPECT_EQ(TestSandbox::ReadFile(otherFolder + QString::fromLatin1(name)),
              Content(QString::fromLatin1(name)))
        << name;

  // A title too long for the file system still gets a folder of its own, suffix included.
  const QString longTitle =
      QStringLiteral("Long ") + QString::fromUtf8("\xf0\x9f\x93\x96").repeated(80);
  // The title is 5 ASCII bytes and 80 characters of 4 bytes each, 325 bytes in UTF-8, above the
  // usual limit of 255 for one name. It has to be shortened by bytes, far enough to leave room for
  // the suffix.
  m_manager->DownloadAudiobook({600, longTitle, {}}, BookFormat::Mp3Low);
  m_manager->DownloadAudiobook({601, longTitle, {}}, BookFormat::Mp3Low);
  ASSERT_EQ(m_manager->ActiveDownloadWindows().size(), 5);
  const QString first = Window(3)->AudiobookFolder;
  const QString second = Window(4)->AudiobookFolder;
  EXPECT_NE(first, second);
  EXPECT_TRUE(second.endsWith(QStringLiteral(" (601)/"))) << second.toStdString();
  EXPECT_LE(QDir(second).dirName().toUtf8().size(), 255);
  EXPECT_TRUE(QFileInfo(second).isDir());
  // Each of these characters is a pair of UTF-16 units. A cut through the middle of a pair would
  // leave half a character, which turns into the replacement character when the name is converted.
  EXPECT_FALSE(second.contains(QChar(QChar::ReplacementCharacter)));
}

TEST_F(DownloadWindowTest, AFolderThatCannotBeMadeIsReportedAndNoWindowAppears) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 100}});
  const QString blocker = m_sandbox.Path(QStringLiteral("blocker"));
  TestSandbox::WriteFile(blocker, "a file");
  // Two ways to fail: with no destination the path begins at the root of the file system, and a
  // destination that is a plain file cannot hold a folder. The message shows the path that was
  // tried, so the empty case reads '/Test Book/'.
  for (const QString& destination : {QString(), blocker}) {
    DestinationFolderPath = destination;
    // In place before the call, because the call does not return until the box is answered. That
    // is also why Shown can be checked on the next line without a wait.
    BoxAnswerer seen(QMessageBox::Ok);
    m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
    ASSERT_TRUE(seen.Shown);
    EXPECT_EQ(seen.Caption, M::tr(M::kError));
    EXPECT_EQ(seen.Icon, QMessageBox::Critical);
    EXPECT_EQ(seen.Owner, &m_main);
    EXPECT_EQ(seen.Text, QStringLiteral("Couldn't create directory '%1/Test Book/'. Please call "
                                        "the Settings dialog window and specify a valid "
                                        "destination folder path.")
                             .arg(destination));
    EXPECT_TRUE(m_manager->ActiveDownloadWindows().isEmpty());
  }
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Test Book")));
}

TEST_F(DownloadWindowTest, PauseAndResumeStillReachFinished) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 200000}, {QStringLiteral("b_64kb.mp3"), 3000}});
  SlowDown(QStringLiteral("a_64kb.mp3"));
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  DownloadWindow* window = Window();
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsDownloading; }));
  EXPECT_EQ(window->statusLabel->text(), QStringLiteral("Downloading\u2026"));
  // Pausing with one file complete and one under way covers both cases at once: the finished file
  // must not be counted again after the resume, so FinishedCnt ends at 2.
  ASSERT_TRUE(WaitUntil([window] { return window->FinishedCnt == 1; }));
  window->pauseResumeButton->click();
  EXPECT_EQ(window->pauseResumeButton->text(), QStringLiteral("&Resume"));
  EXPECT_EQ(window->pauseResumeButton->toolTip(), QStringLiteral("Resume downloading"));
  // The flag and the button change with the click itself, while DownloadState follows when the
  // engine has reacted. Hence a plain check here and a wait for the state below.
  EXPECT_EQ(window->PauseFlag(), 1);
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsPaused; }));
  EXPECT_EQ(window->statusLabel->text(), QStringLiteral("Paused"));
  // The paused state can be shown while the engine is still winding down. The record is read after
  // it is idle, when nothing more will be written to the files.
  ASSERT_TRUE(WaitUntil([window] { return !window->engine.IsBusy(); }));
  // The records are written on pause already.
  EXPECT_EQ(
      IniFile(IniFilePath).ReadInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), -1),
      1);

  SpeedUp(QStringLiteral("a_64kb.mp3"));
  window->pauseResumeButton->click();
  EXPECT_EQ(window->pauseResumeButton->text(), QStringLiteral("&Pause"));
  EXPECT_EQ(window->PauseFlag(), 0);
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsFinished; }));
  EXPECT_EQ(window->FinishedCnt, 2);
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("a_64kb.mp3")),
            Content(QStringLiteral("a_64kb.mp3")));
  // A finished book drops out of the records. The default of -1 makes a missing key differ from a
  // written 0, so the test also proves that the file was written.
  EXPECT_EQ(
      IniFile(IniFilePath).ReadInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), -1),
      0);
}

TEST_F(DownloadWindowTest, RecordsAreRewrittenWhileBooksDownloadSoThatACrashLosesLittle) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 300000}});
  SlowDown(QStringLiteral("a_64kb.mp3"));
  // A tenth of a second instead of the normal interval, so that several rewrites fall within the
  // roughly 12 seconds the slowed file takes. Set before the download starts, so it is in force
  // from the first save.
  m_manager->SetRecordSaveInterval(100);
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  // Written at the start already.
  EXPECT_EQ(
      IniFile(IniFilePath).ReadInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), -1),
      1);
  // Opens the ini file afresh at each call, as an IniFile made once would keep what it read then.
  // It returns -1 as long as the item's section or key is not there.
  const auto recorded = [] {
    return IniFile(IniFilePath)
        .ReadInteger(QStringLiteral("Book0_File0_Item0"), QStringLiteral("Downloaded"), -1);
  };
  ASSERT_TRUE(WaitUntil([&] { return recorded() > 20000; }));
  // Still downloading, so the growing number came from a rewrite in the middle of the transfer and
  // not from a pause or the end.
  EXPECT_EQ(Window()->DownloadState, dsDownloading);
  EXPECT_GT(IniFile(IniFilePath)
                .ReadInteger(QStringLiteral("Book0"), QStringLiteral("DownloadedBytes"), -1),
            0);
}

TEST_F(DownloadWindowTest, BytesFetchedAgainAfterARetryAreCountedOnce) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 200000}});
  // The first answer breaks off; the server then ignores the resume and sends the whole file.
  m_server.SetScript(Path(QStringLiteral("a_64kb.mp3")),
                     {HttpFault::Cut(HttpFault::Kind::CutClose, 150000),
                      HttpFault::Make(HttpFault::Kind::IgnoreRange)});
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  DownloadWindow* window = Window();
  qint64 most = 0;
  // Looks at the count on each report of data, since a figure that goes above the size for a
  // moment and is corrected at the end would pass the final checks.
  QObject::connect(window, &DownloadWindow::DataReceived, window,
                   [window, &most] { most = std::max(most, window->DownloadedBytes); });
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsFinished; }));
  EXPECT_EQ(m_server.RequestCount(Path(QStringLiteral("a_64kb.mp3"))), 2);
  EXPECT_EQ(window->DownloadedBytes, 200000);
  EXPECT_LE(most, 200000);
  EXPECT_EQ(window->downloadedLabel->text(), QStringLiteral("Downloaded: 195 KB of 195 KB (100%)"));
  EXPECT_EQ(m_manager->Progress().TotalDownloaded(), 200000);
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("a_64kb.mp3")),
            Content(QStringLiteral("a_64kb.mp3")));
}

TEST_F(DownloadWindowTest, ClosingWhileDownloadingAsksNoKeepsGoingYesDeletesFilesAndFolder) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 300000}, {QStringLiteral("b_64kb.mp3"), 1000}});
  SlowDown(QStringLiteral("a_64kb.mp3"));
  // Lies beside the book's folder and not in it. Deleting the book may remove the folder Test Book
  // but must leave its neighbours in the destination alone.
  TestSandbox::WriteFile(DestinationFolderPath + QStringLiteral("other book.mp3"), "keep");
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  DownloadWindow* window = Window();
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsDownloading; }));

  BoxAnswerer no(QMessageBox::No);
  // The Cancel button here and the window's close further down are two ways to the same question.
  // The click returns after the answer, so the box's details can be checked at once.
  window->cancelCloseButton->click();
  ASSERT_TRUE(no.Shown);
  EXPECT_EQ(no.Caption, M::tr(M::kConfirmation));
  EXPECT_EQ(no.Icon, QMessageBox::Question);
  EXPECT_EQ(no.Owner, window);
  EXPECT_EQ(no.Text, M::tr(M::kConfirmCancelDownload));
  // Enter and Escape both keep the files.
  EXPECT_EQ(no.Default, QMessageBox::No);
  EXPECT_EQ(no.Escape, QMessageBox::No);
  EXPECT_EQ(m_manager->ActiveDownloadWindows().size(), 1);
  // A bare look at the state would not show that data still flows after No, so the test waits for
  // the byte count to grow.
  const qint64 before = window->DownloadedBytes;
  ASSERT_TRUE(WaitUntil([window, before] { return window->DownloadedBytes > before; }));

  BoxAnswerer yes(QMessageBox::Yes);
  window->close();
  ASSERT_TRUE(yes.Shown);
  // The window leaves the list from the event loop, after its engine has stopped and the files are
  // deleted. The checks of the disk and of the records are valid from here on and not directly
  // after close().
  ASSERT_TRUE(WaitUntil([this] { return m_manager->ActiveDownloadWindows().isEmpty(); }));
  EXPECT_FALSE(QFileInfo::exists(BookFolder()));
  EXPECT_TRUE(QFileInfo::exists(DestinationFolderPath + QStringLiteral("other book.mp3")));
  EXPECT_FALSE(m_display.Active);
  EXPECT_EQ(
      IniFile(IniFilePath).ReadInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), -1),
      0);
}

TEST_F(DownloadWindowTest, ClicksDuringTheWaitForTheEngineAreHarmless) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 300000}});
  // The server sends 20000 bytes and then goes silent with the connection open. The engine is then
  // surely in the middle of a transfer when the window is closed, which makes the closing window
  // wait for it.
  m_server.SetDefaultFault(Path(QStringLiteral("a_64kb.mp3")),
                           HttpFault::Cut(HttpFault::Kind::Stall, 20000));
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  // Clears itself when the window is destroyed. The delayed clicks below test it first, and its
  // becoming null is the sign that closing has come to its end.
  QPointer<DownloadWindow> window = Window();
  ASSERT_TRUE(WaitUntil([&] { return window->DownloadedBytes >= 20000; }));
  bool busyDuringWait = false;
  // Runs from the event loop of the wait that follows the answer.
  BoxAnswerer yes(QMessageBox::Yes, [&] {
    // The condition runs while the box is still up, so the clicks are put off to the next turn of
    // an event loop. By then the answer has been pressed and the loop that is running belongs to
    // the wait for the engine.
    QTimer::singleShot(0, [&] {
      if (!window) return;
      busyDuringWait = window->engine.IsBusy();
      window->pauseResumeButton->click();
      window->cancelCloseButton->click();
      window->close();
    });
    return true;
  });
  window->close();
  ASSERT_TRUE(yes.Shown);
  ASSERT_TRUE(WaitUntil([&] { return window.isNull(); }));
  // Shows that the clicks fell into the wait. If the engine had already been idle, the test would
  // pass without having tried what it is about.
  EXPECT_TRUE(busyDuringWait);
  EXPECT_TRUE(m_manager->ActiveDownloadWindows().isEmpty());
  EXPECT_FALSE(m_display.Active);
  EXPECT_FALSE(QFileInfo::exists(BookFolder()));
}

TEST_F(DownloadWindowTest, AFailedBookKeepsItsBytesNamesTheFileAsksBeforeDeletingAndRetries) {
  DownloadWindow* window = StartBookWithAMissingChapter();
  ASSERT_NE(window, nullptr);
  // The message names the file first and then says in words what the status code means, so the
  // user knows which chapter is missing. The notification test further down expects the same
  // wording.
  EXPECT_EQ(window->statusLabel->text(),
            QStringLiteral("Error: b_64kb.mp3: the server has no such file (HTTP 404)"));
  EXPECT_TRUE(window->pauseResumeButton->isEnabled());
  EXPECT_EQ(window->pauseResumeButton->text(), QStringLiteral("&Resume"));
  ASSERT_TRUE(WaitUntil([window] { return !window->engine.IsBusy(); }));
  // A failed book is kept for the next start.
  EXPECT_EQ(
      IniFile(IniFilePath).ReadInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), -1),
      1);

  // Close asks as for an unfinished book; No keeps the window and the files.
  BoxAnswerer no(QMessageBox::No);
  // The error state is not treated as finished: the bytes already fetched can still be used, so
  // closing asks, and No is the default.
  window->close();
  ASSERT_TRUE(no.Shown);
  EXPECT_EQ(no.Default, QMessageBox::No);
  EXPECT_EQ(m_manager->ActiveDownloadWindows().size(), 1);
  EXPECT_TRUE(QFileInfo::exists(BookFolder() + QStringLiteral("notes.txt")));

  // Resume tries again and finishes once the server has the file.
  m_server.SetDefaultFault(Path(QStringLiteral("b_64kb.mp3")), HttpFault());
  window->pauseResumeButton->click();
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsFinished; }));
  for (const char* name : {"a_64kb.mp3", "b_64kb.mp3"})
    EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QString::fromLatin1(name)),
              Content(QString::fromLatin1(name)))
        << name;
  // 2000 from the first file, kept over the failure, and 2000 from the second. A retry that
  // counted the first file again would show 6000.
  EXPECT_EQ(window->DownloadedBytes, 4000);
}

// The server is away for 70 seconds (every request refused with 503, as a down server or a
// network that is not back yet): the tries wait longer each time, so the book rides it out and
// finishes byte-exact with the bytes it had.
TEST_F(DownloadWindowTest, ABookRidesOutASeventySecondOutage) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 400000}, {QStringLiteral("b_64kb.mp3"), 5000}});
  // The script covers the first request, which breaks off after 150000 bytes; later requests get
  // the file's default fault. The outage thus begins with a part file that is worth resuming.
  m_server.SetScript(Path(QStringLiteral("a_64kb.mp3")),
                     {HttpFault::Cut(HttpFault::Kind::CutClose, 150000)});
  QElapsedTimer outage;
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  DownloadWindow* window = Window();
  // The 503 is installed once the first request has arrived, so that request still gets the
  // scripted answer with its 150000 bytes.
  ASSERT_TRUE(
      WaitUntil([&] { return m_server.RequestCount(Path(QStringLiteral("a_64kb.mp3"))) >= 1; }));
  m_server.SetDefaultFault(Path(QStringLiteral("a_64kb.mp3")), HttpFault::StatusCode(503));
  outage.start();
  // The wait is used as a clock: it lets 70 seconds pass while events are handled, so the retries
  // go on. Its limit is 10 seconds longer, as a limit of 70 could run out first.
  ASSERT_TRUE(WaitUntil([&] { return outage.hasExpired(70000); }, 80000));
  EXPECT_EQ(window->DownloadState, dsDownloading);
  m_server.SetDefaultFault(Path(QStringLiteral("a_64kb.mp3")), HttpFault());
  // A long limit, because the pauses between tries have grown during the outage and the next try
  // may be a good while off when the server comes back.
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsFinished; }, 120000));
  for (const char* name : {"a_64kb.mp3", "b_64kb.mp3"})
    EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QString::fromLatin1(name)),
              Content(QString::fromLatin1(name)))
        << name;
  const auto requests = m_server.Requests(Path(QStringLiteral("a_64kb.mp3")));
  // The try that succeeded asked for the rest from byte 150000, just behind what the first answer
  // delivered. Without a resume the header would be missing and the whole file fetched again.
  EXPECT_EQ(requests.back().Header("Range"), QByteArray("bytes=150000-"));
  EXPECT_EQ(window->DownloadedBytes, 405000);
}

// While the server is away the status says so in words, with the time to the next try counting
// down and which try it will be; the window's texts wrap instead of being cut, and can be copied.
TEST_F(DownloadWindowTest, AFileWaitingBetweenTriesSaysWhyWhenAndWhichTry) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 200000}});
  m_server.SetDefaultFault(Path(QStringLiteral("a_64kb.mp3")), HttpFault::StatusCode(503));
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  DownloadWindow* window = Window();
  // The dash and the space after it are part of the compared start, so the countdown must follow
  // the reason directly. The reason gives the code in brackets after the plain words.
  const QString words = QStringLiteral("The server is not answering properly (HTTP 503) \u2014 ");
  // The first try got 503: the second comes after 5 s.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return window->statusLabel->text().startsWith(words) &&
               window->statusLabel->text().endsWith(QStringLiteral("(try 2 of 10)"));
      },
      30000))
      << window->statusLabel->text().toStdString();
  // Finds the phrase, which is 16 characters long, skips it and takes the digits up to the next
  // space: "trying again in 4 " gives 4. It gives -1 when the status holds no countdown, for
  // instance during a try, and the wait below relies on that to tell the two apart.
  const auto seconds = [window] {
    const QString text = window->statusLabel->text();
    const qsizetype at = text.indexOf(QStringLiteral("trying again in "));
    return at < 0 ? -1 : text.mid(at + 16).section(QLatin1Char(' '), 0, 0).toInt();
  };
  const int first = seconds();
  // The first pause is 5 seconds and is read soon after it begins. Zero is not expected, as the
  // countdown shows whole seconds that are still to go.
  EXPECT_GE(first, 1);
  EXPECT_LE(first, 5);
  // Counting down (a very slow machine may have read the last second, after which the next wait
  // begins).
  ASSERT_TRUE(WaitUntil(
      [&] {
        const int now = seconds();
        return (now >= 0 && now < first) || (first <= 1 && window->statusLabel->text().endsWith(
                                                               QStringLiteral("(try 3 of 10)")));
      },
      15000))
      << window->statusLabel->text().toStdString();
  // Waiting between tries is still part of downloading. An error state here would offer Resume
  // although the program goes on by itself.
  EXPECT_EQ(window->DownloadState, dsDownloading);
  EXPECT_TRUE(window->statusLabel->toolTip().startsWith(QStringLiteral("a_64kb.mp3: ")));
  EXPECT_TRUE(window->statusLabel->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
  EXPECT_EQ(window->transferRateLabel->text(), QStringLiteral("Transfer rate: 0 bytes/s"));
  // Every line of the status is shown: the label is as tall as its wrapped text needs.
  window->resize(320, window->height());
  // The layout reacts to the new width through posted events. Without handling them the label
  // would still have its old geometry, and the height check would compare stale numbers.
  QTest::qWait(0);
  QApplication::processEvents();
  EXPECT_GE(window->statusLabel->height(),
            window->statusLabel->heightForWidth(window->statusLabel->width()));
  // A label that grows with its text must push the buttons down. Being tall enough would not help
  // if it reached over the button row.
  EXPECT_LE(window->statusLabel->geometry().bottom(), window->pauseResumeButton->geometry().top());

  // The server is back: the next try resumes and the book finishes.
  m_server.SetDefaultFault(Path(QStringLiteral("a_64kb.mp3")), HttpFault());
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsFinished; }, 60000));
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("a_64kb.mp3")),
            Content(QStringLiteral("a_64kb.mp3")));
}

TEST_F(DownloadWindowTest, YesDeletesAFailedBooksFilesButNotTheUsers) {
  DownloadWindow* window = StartBookWithAMissingChapter();
  ASSERT_NE(window, nullptr);
  // Closing a book whose engine is idle is a path of its own, different from the tests that close
  // in the middle of a transfer, so the engine is given time to stop.
  ASSERT_TRUE(WaitUntil([window] { return !window->engine.IsBusy(); }));
  BoxAnswerer yes(QMessageBox::Yes);
  window->close();
  ASSERT_TRUE(WaitUntil([this] { return m_manager->ActiveDownloadWindows().isEmpty(); }));
  EXPECT_TRUE(yes.Shown);
  // The finished chapter and any part file are gone and notes.txt remains. With a file of the
  // user's in it the folder has to stay as well.
  EXPECT_EQ(QDir(BookFolder()).entryList(QDir::Files), QStringList{QStringLiteral("notes.txt")});
}

TEST_F(DownloadWindowTest, TheLastFileFinishingWhileTheQuestionIsShownKeepsTheFiles) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 60000}});
  // 60000 bytes at 1024 per 10 ms take a bit over half a second: slow enough for the question to
  // come up first, quick enough to finish behind it.
  SlowDown(QStringLiteral("a_64kb.mp3"), 10);
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  DownloadWindow* window = Window();
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsDownloading; }));
  // The answer is held back until the book has finished while the box is up. Yes then arrives for
  // a question that no longer fits, and the state at the time of the answer must decide, not the
  // state when the question was asked.
  BoxAnswerer seen(QMessageBox::Yes, [window] { return window->DownloadState == dsFinished; });
  window->close();
  ASSERT_TRUE(seen.Shown);
  ASSERT_TRUE(WaitUntil([this] { return m_manager->ActiveDownloadWindows().isEmpty(); }));
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("a_64kb.mp3")),
            Content(QStringLiteral("a_64kb.mp3")));
  EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QStringLiteral("Playlist.m3u")),
            QByteArray("a_64kb.mp3\r\n"));
}

TEST_F(DownloadWindowTest, APlaylistThatCannotBeWrittenEndsInError) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 3000}});
  // A folder that bears the playlist's name cannot be opened as a file for writing, whatever
  // rights the test runs with. The audio file itself downloads normally.
  ASSERT_TRUE(QDir().mkpath(BookFolder() + QStringLiteral("Playlist.m3u")));
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  DownloadWindow* window = Window();
  // All the bytes have arrived, yet the book does not count as finished without its playlist, and
  // Play stays disabled.
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsError; }));
  EXPECT_TRUE(window->statusLabel->text().startsWith(QStringLiteral("Error: ")));
  EXPECT_TRUE(window->statusLabel->text().contains(QStringLiteral("Cannot write the playlist")));
  EXPECT_FALSE(window->playButton->isEnabled());
}

TEST_F(DownloadWindowTest, ExitKeepsTheDownloadingAndPausedBooksAndARestartFinishesThem) {
  InstallBooks(
      {{500,
        QStringLiteral("Test Book"),
        {{"64Kbps MP3",
          {{QStringLiteral("a_64kb.mp3"), 150000}, {QStringLiteral("b_64kb.mp3"), 120000}}},
         {"128Kbps MP3", {{QStringLiteral("p.mp3"), 100000}}},
         {"Ogg Vorbis", {{QStringLiteral("c.ogg"), 4000}}}}},
       {501, QStringLiteral("Failing"), {{"64Kbps MP3", {{QStringLiteral("f.mp3"), 10}}}}}});
  // These files must still be under way when the records are saved. The Ogg file is left fast
  // because its window has to finish before that.
  for (const char* name : {"a_64kb.mp3", "b_64kb.mp3", "p.mp3"})
    SlowDown(QString::fromLatin1(name));
  m_server.SetDefaultFault(Path(QStringLiteral("f.mp3")), HttpFault::StatusCode(404));
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);     // downloading
  m_manager->DownloadAudiobook(Row(), BookFormat::OggVorbis);  // finished
  m_manager->DownloadAudiobook({501, QStringLiteral("Failing"), {}}, BookFormat::Mp3Low);  // failed
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3High);                                // paused
  // The index of each window follows the order of the calls: 0 downloading, 1 finished, 2 failed,
  // 3 paused. The checks of the records depend on this order.
  ASSERT_EQ(m_manager->ActiveDownloadWindows().size(), 4);
  DownloadWindow* downloading = Window(0);
  DownloadWindow* paused = Window(3);
  ASSERT_TRUE(WaitUntil([this] { return Window(1)->DownloadState == dsFinished; }));
  ASSERT_TRUE(WaitUntil([this] { return Window(2)->DownloadState == dsError; }));
  ASSERT_TRUE(WaitUntil([&] { return paused->DownloadedBytes > 5000; }));
  paused->pauseResumeButton->click();
  ASSERT_TRUE(WaitUntil([&] { return paused->DownloadState == dsPaused; }));
  ASSERT_TRUE(WaitUntil([&] { return downloading->DownloadedBytes > 20000; }));
  EXPECT_EQ(downloading->DownloadState, dsDownloading);

  // Older sections of a bigger earlier list stay in the file.
  IniFile older(IniFilePath);
  older.WriteString(QStringLiteral("Book7"), QStringLiteral("AudiobookTitle"),
                    QStringLiteral("old"));
  ASSERT_TRUE(older.Save());
  // Stops the engines, waits for them and writes the records. After it returns the part files do
  // not grow any more, which is what makes the size read below a fixed number.
  m_manager->SaveUnfinishedDownloads();
  const IniFile ini(IniFilePath);
  // The finished book is left out and the others move up: Book0 is the downloading one, Book1 the
  // failed one with id 501, Book2 the paused one. FormatID tells the two formats of book 500
  // apart, 1 for Mp3Low and 2 for Mp3High.
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), -1), 3);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Book0"), QStringLiteral("FormatID"), -1), 1);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Book0"), QStringLiteral("FileCount"), -1), 2);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Book1"), QStringLiteral("AudiobookID"), -1), 501);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Book2"), QStringLiteral("FormatID"), -1), 2);
  EXPECT_EQ(ini.ReadString(QStringLiteral("Book7"), QStringLiteral("AudiobookTitle"), {}),
            QStringLiteral("old"));
  // A file carries the .part ending until it is complete, so its real name must not exist yet. The
  // checks that follow prove that the size is a true middle, above 0 and below 150000.
  const QString partial = BookFolder() + QStringLiteral("a_64kb.mp3.part");
  EXPECT_FALSE(QFileInfo::exists(BookFolder() + QStringLiteral("a_64kb.mp3")));
  const qint64 onDisk = QFileInfo(partial).size();
  EXPECT_GT(onDisk, 0);
  EXPECT_LT(onDisk, 150000);

  m_manager.reset();  // the windows go without deleting anything
  EXPECT_EQ(QFileInfo(partial).size(), onDisk);
  EXPECT_TRUE(QFileInfo::exists(BookFolder() + QStringLiteral("c.ogg")));
  for (const char* name : {"a_64kb.mp3", "b_64kb.mp3", "p.mp3", "f.mp3"})
    SpeedUp(QString::fromLatin1(name));
  m_manager = std::make_unique<DownloadManager>(&m_main, &m_display);
  m_manager->RestoreUnfinishedDownloads();
  ASSERT_EQ(m_manager->ActiveDownloadWindows().size(), 3);
  EXPECT_TRUE(m_display.Active);
  const QString titles[] = {QStringLiteral("Test Book"), QStringLiteral("Failing"),
                            QStringLiteral("Test Book")};
  for (int i = 0; i < 3; ++i) {
    DownloadWindow* restored = Window(i);
    // The paused book comes back running like the others: the pause is not carried over a restart,
    // and the button offers Pause again.
    EXPECT_EQ(restored->PauseFlag(), 0);
    EXPECT_EQ(restored->pauseResumeButton->text(), QStringLiteral("&Pause"));
    EXPECT_EQ(restored->titleLabel->text(), titles[i]);
    ASSERT_TRUE(WaitUntil([restored] { return restored->DownloadState == dsFinished; }));
  }
  for (const char* name : {"a_64kb.mp3", "b_64kb.mp3", "p.mp3"})
    EXPECT_EQ(TestSandbox::ReadFile(BookFolder() + QString::fromLatin1(name)),
              Content(QString::fromLatin1(name)))
        << name;
  const auto requests = m_server.Requests(Path(QStringLiteral("a_64kb.mp3")));
  ASSERT_FALSE(requests.empty());
  // The first request after the restart begins exactly where the part file ended. A smaller number
  // would mean bytes fetched twice, and a larger one a gap in the file.
  EXPECT_EQ(requests.back().Header("Range"), "bytes=" + QByteArray::number(onDisk) + "-");
}

TEST_F(DownloadWindowTest, ABookCancelledDuringTheExitWaitIsNotKept) {
  InstallBooks({{500,
                 QStringLiteral("Test Book"),
                 {{"64Kbps MP3", {{QStringLiteral("a_64kb.mp3"), 300000}}}}},
                {501,
                 QStringLiteral("Other Book"),
                 {{"64Kbps MP3", {{QStringLiteral("o_64kb.mp3"), 300000}}}}}});
  // Both downloads stay open after 20000 bytes, so the engines are busy when the save begins and
  // the save has something to wait for.
  for (const char* name : {"a_64kb.mp3", "o_64kb.mp3"})
    m_server.SetDefaultFault(Path(QString::fromLatin1(name)),
                             HttpFault::Cut(HttpFault::Kind::Stall, 20000));
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  m_manager->DownloadAudiobook({501, QStringLiteral("Other Book"), {}}, BookFormat::Mp3Low);
  ASSERT_EQ(m_manager->ActiveDownloadWindows().size(), 2);
  QPointer<DownloadWindow> kept = Window(0);
  QPointer<DownloadWindow> cancelled = Window(1);
  ASSERT_TRUE(WaitUntil(
      [&] { return kept->DownloadedBytes >= 20000 && cancelled->DownloadedBytes >= 20000; }));
  const QString otherFolder = DestinationFolderPath + QStringLiteral("Other Book/");
  ASSERT_TRUE(QFileInfo::exists(otherFolder + QStringLiteral("o_64kb.mp3.part")));

  // The user cancels the second book while the exit waits for the first one's engine.
  BoxAnswerer yes(QMessageBox::Yes);
  bool closedDuringWait = false;
  // Queued before the save starts, so it runs in the event loop that the save uses for its wait.
  // The question and its answer also take place inside that wait.
  QTimer::singleShot(0, [&] {
    if (!cancelled) return;
    closedDuringWait = true;
    cancelled->close();
  });
  m_manager->SaveUnfinishedDownloads();
  ASSERT_TRUE(closedDuringWait);
  EXPECT_TRUE(yes.Shown);
  EXPECT_FALSE(QFileInfo::exists(otherFolder));
  const IniFile ini(IniFilePath);
  // The list of books to record has to be settled after the wait, not before it. A list made at
  // the start would still hold book 501, and the next start would bring back a book the user has
  // just deleted.
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), -1), 1);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Book0"), QStringLiteral("AudiobookID"), -1), 500);
}

TEST_F(DownloadWindowTest, ABookWithoutFilesStaysUnknownAndClosingRemovesItsEmptyFolder) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 100}});
  // The catalogue has the book in MP3 alone, so this window has no files and nothing to fetch, but
  // it still gets its folder.
  m_manager->DownloadAudiobook(Row(), BookFormat::OggVorbis);
  ASSERT_EQ(m_manager->ActiveDownloadWindows().size(), 1);
  DownloadWindow* window = Window();
  EXPECT_EQ(window->OverallSize, 0);
  // Called directly, because no data will arrive to trigger it. With an overall size of 0 the
  // share cannot be worked out by dividing and has to be shown as 0.
  window->ShowProgress();
  EXPECT_EQ(window->progressBar->value(), 0);
  EXPECT_EQ(window->downloadedLabel->text(), QStringLiteral("Downloaded: 0 bytes of 0 bytes (0%)"));
  ASSERT_TRUE(ProcessPostedEvents(window));
  EXPECT_EQ(window->DownloadState, dsUnknown);
  EXPECT_TRUE(QFileInfo(BookFolder()).isDir());
  BoxAnswerer seen(QMessageBox::Yes);
  window->close();
  ASSERT_TRUE(WaitUntil([this] { return m_manager->ActiveDownloadWindows().isEmpty(); }));
  // There are no bytes to lose, so closing asks nothing, and the empty folder made for the book is
  // removed again.
  EXPECT_FALSE(seen.Shown);
  EXPECT_FALSE(QFileInfo::exists(BookFolder()));
}

// An unfinished-downloads record as the program writes it, for one book of one file.
QByteArray Record(const QString& folder, const QString& url, const QString& localFile,
                  qint64 overall, qint64 downloaded, qint64 fileSize, qint64 onDisk) {
  // The texts go into one call of arg(), which replaces all the places in a single pass, so a
  // percent sign in a path or address is not taken for another placeholder. The file size stands
  // in twice, for the file and for its one item. The Preferences section is there so that a test
  // can see other settings survive a rewrite.
  return QStringLiteral(
             "[Preferences]\r\nCheckForUpdates=0\r\n[Books]\r\nBookCount=1\r\n[Book0]\r\n"
             "AudiobookID=500\r\nFormatID=1\r\nAudiobookTitle=Test Book\r\n"
             "AudiobookURL=https://librivox.org/test-book/\r\nAudiobookFolder=%1\r\n"
             "OverallSize=%4\r\nDownloadedBytes=%5\r\nFileCount=1\r\n[Book0_File0]\r\n"
             "FileURL=%2\r\nLocalFile=%3\r\nFileSize=%6\r\nItemCount=1\r\n"
             "[Book0_File0_Item0]\r\nPosition=0\r\nSize=%6\r\nDownloaded=%7\r\n")
      .arg(folder, url, localFile, QString::number(overall), QString::number(downloaded),
           QString::number(fileSize), QString::number(onDisk))
      .toUtf8();
}

TEST_F(DownloadWindowTest, ARecordWhoseFilesWereDeletedStartsThemOver) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 50000}});
  const QString file = BookFolder() + QStringLiteral("a_64kb.mp3");
  // The record claims 30000 of 50000 bytes, but no part file was written. This is what the program
  // meets when the user has emptied the folder between two starts.
  TestSandbox::WriteFile(
      IniFilePath, Record(BookFolder(), m_server.Url(QStringLiteral("/download/bk/a_64kb.mp3")),
                          file, 50000, 30000, 50000, 30000));
  m_manager->RestoreUnfinishedDownloads();
  ASSERT_EQ(m_manager->ActiveDownloadWindows().size(), 1);
  DownloadWindow* window = Window();
  // The window first shows what the record says, 30000 of 50000 or 600 thousandths. That the bytes
  // are gone is found out when the download starts, and the file is then fetched whole.
  EXPECT_EQ(window->DownloadedBytes, 30000);
  EXPECT_EQ(window->progressBar->value(), 600);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("60% Test Book"));
  EXPECT_EQ(m_manager->Progress().ProgressValue(), 600);
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsFinished; }));
  EXPECT_EQ(TestSandbox::ReadFile(file), Content(QStringLiteral("a_64kb.mp3")));
  EXPECT_EQ(IniFile(IniFilePath)
                .ReadBool(QStringLiteral("Preferences"), QStringLiteral("CheckForUpdates"), true),
            false);
}

TEST_F(DownloadWindowTest, ARecordBehindTheFileOnDiskStillEndsByteExact) {
  // A crash after the last record was written: the part file holds more than the record says,
  // and what lies beyond the record cannot be trusted.
  InstallBook({{QStringLiteral("a_64kb.mp3"), 50000}});
  const QString file = BookFolder() + QStringLiteral("a_64kb.mp3");
  const QString part = file + QStringLiteral(".part");
  // 35000 bytes on disk, of which the record vouches for the first 10000; the rest is filler that
  // differs from the served content. Resuming at the file's length would leave 25000 wrong bytes
  // in a file of the right size, which the byte comparison would reveal.
  TestSandbox::WriteFile(
      part, Content(QStringLiteral("a_64kb.mp3")).left(10000) + QByteArray(25000, 'x'));
  // The record keeps the mark of the part file the download made.
  TestSandbox::WriteFile(
      IniFilePath,
      Record(BookFolder(), m_server.Url(QStringLiteral("/download/bk/a_64kb.mp3")), file, 50000,
             10000, 50000, 10000)
          .replace("[Book0_File0_Item0]",
                   "FileMark=" + MarkOfFile(part).ToText().toUtf8() + "\r\n[Book0_File0_Item0]"));
  m_manager->RestoreUnfinishedDownloads();
  DownloadWindow* window = Window();
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsFinished; }));
  EXPECT_EQ(TestSandbox::ReadFile(file), Content(QStringLiteral("a_64kb.mp3")));
}

TEST_F(DownloadWindowTest, ABookAbove2GiBKeepsItsSizesThroughRestoreAndSave) {
  InstallBook({{QStringLiteral("big.mp3"), 400000}});
  // About 5 KB a second, so 400000 bytes would take well over a minute. The book is still
  // unfinished when its record is saved and so is not dropped from the list.
  SlowDown(QStringLiteral("big.mp3"), 200);
  // Both numbers lie above 2147483647, the largest signed 32-bit value. A size that passes through
  // an int anywhere on the way would come back negative or cut off.
  const qint64 overall = 3'600'000'000LL, downloaded = 2'500'000'000LL;
  TestSandbox::WriteFile(
      IniFilePath, Record(BookFolder(), m_server.Url(QStringLiteral("/download/bk/big.mp3")),
                          BookFolder() + QStringLiteral("big.mp3"), overall, downloaded, 0, 0));
  m_manager->RestoreUnfinishedDownloads();
  DownloadWindow* window = Window();
  // 2.5 of 3.6 thousand million is 694.4 thousandths, shown as 694 on the bar and as 69% in the
  // text. Multiplying by 1000 before dividing needs 64-bit arithmetic.
  EXPECT_EQ(window->progressBar->value(), 694);
  EXPECT_EQ(window->downloadedLabel->text(),
            QStringLiteral("Downloaded: 2.32 GB of 3.35 GB (69%)"));
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsDownloading; }));
  // "Downloading" comes before the server's first answer: the save waits for the validator it
  // sends.
  ASSERT_TRUE(
      WaitUntil([window] { return !window->engine.Item(0)->ResourceState().ETag.isEmpty(); }));
  m_manager->SaveUnfinishedDownloads();
  const IniFile ini(IniFilePath);
  // Must come back unchanged although the server's file is much smaller: the recorded overall size
  // is kept as it is. The downloaded count may have grown since the restore, hence the weaker
  // check for it.
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Book0"), QStringLiteral("OverallSize"), -1), overall);
  EXPECT_GE(ini.ReadInteger(QStringLiteral("Book0"), QStringLiteral("DownloadedBytes"), -1),
            downloaded);
  EXPECT_EQ(ini.ReadString(QStringLiteral("Book0_File0"), QStringLiteral("ETag"), {}),
            QStringLiteral("\"v1\""));
}

TEST_F(DownloadWindowTest, RestoredBooksSetTheJointProgressAndClosingOneTakesItsShareAway) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 100000}, {QStringLiteral("b_64kb.mp3"), 300000}});
  // Not one byte of content is sent, so the windows keep the amounts from the records and the
  // joint figures below do not shift while they are checked.
  const HttpFault stall = HttpFault::Cut(HttpFault::Kind::Stall, 0);
  m_server.SetDefaultFault(Path(QStringLiteral("a_64kb.mp3")), stall);
  m_server.SetDefaultFault(Path(QStringLiteral("b_64kb.mp3")), stall);
  QList<UnfinishedBook> books;
  for (const auto& [name, overall, done] :
       {std::tuple{"a_64kb.mp3", 100000, 40000}, std::tuple{"b_64kb.mp3", 300000, 10000}}) {
    UnfinishedBook book;
    // The list grows with each pass, so the two books get the ids 500 and 501. Different ids are
    // needed because the same book in the same format would count as a duplicate.
    book.AudiobookID = 500 + books.size();
    book.FormatID = 1;
    book.AudiobookTitle = QString::fromLatin1(name);
    book.AudiobookFolder = BookFolder();
    book.OverallSize = overall;
    book.DownloadedBytes = done;
    UnfinishedFile file;
    file.FileURL = m_server.Url(QString::fromUtf8(Path(QString::fromLatin1(name))));
    file.LocalFile = BookFolder() + QString::fromLatin1(name);
    book.Files.append(file);
    books.append(book);
  }
  ASSERT_TRUE(SaveUnfinishedDownloadsFile(IniFilePath, books));
  m_manager->RestoreUnfinishedDownloads();
  ASSERT_EQ(m_manager->ActiveDownloadWindows().size(), 2);
  // The joint value is the sum of the bytes over the sum of the sizes: 50000 of 400000 is 125
  // thousandths. The mean of the two books' own shares, 400 and 33, would be 216.
  EXPECT_EQ(m_manager->Progress().ProgressValue(), 125);
  EXPECT_TRUE(m_display.Active);
  EXPECT_EQ(m_display.State, fstpsNormal);
  EXPECT_EQ(m_display.Value, 125);

  BoxAnswerer yes(QMessageBox::Yes);
  Window(0)->close();
  ASSERT_TRUE(WaitUntil([this] { return m_manager->ActiveDownloadWindows().size() == 1; }));
  EXPECT_EQ(m_manager->Progress().TotalSizeToDownload(), 300000);
  // What remains is 10000 of 300000, which is 33.3 thousandths and cut to 33. The closed book
  // takes both its size and its bytes away.
  EXPECT_EQ(m_manager->Progress().ProgressValue(), 33);
}

TEST_F(DownloadWindowTest, ADamagedRecordRestoresWithDefaultsFailsAndTouchesNothingOutside) {
  const QString victim = m_sandbox.Path(QStringLiteral("victim.txt"));
  TestSandbox::WriteFile(victim, "precious");
  // The record promises two files but describes just the second, and it has neither a title nor an
  // id. The second file's LocalFile names a file outside the book's folder, which a faithful
  // restore would overwrite and a later delete would remove.
  TestSandbox::WriteFile(
      IniFilePath,
      "[Books]\r\nBookCount=1\r\n[Book0]\r\nAudiobookFolder=" + BookFolder().toUtf8() +
          "\r\nFileCount=2\r\n[Book0_File1]\r\nFileURL=http://127.0.0.1:1/x.mp3\r\nLocalFile=" +
          victim.toUtf8() + "\r\n");
  m_manager->RestoreUnfinishedDownloads();
  ASSERT_EQ(m_manager->ActiveDownloadWindows().size(), 1);
  DownloadWindow* window = Window();
  EXPECT_EQ(window->AudiobookTitle, QStringLiteral("<dummy>"));
  EXPECT_EQ(window->AudiobookID, -1);
  // The count in the record is kept even though the first section is missing. That file gets the
  // placeholder as its address, which cannot be fetched, so the book ends in the error state
  // instead of looking complete.
  ASSERT_EQ(window->engine.Count(), 2);
  EXPECT_EQ(window->engine.Item(0)->URL(), QStringLiteral("<dummy>"));
  // A path outside the book's folder is replaced by one inside it. The download and the deletion
  // below both work from this corrected path.
  EXPECT_TRUE(window->engine.Item(1)->LocalFile().startsWith(BookFolder()));
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsError; }));
  ASSERT_TRUE(WaitUntil([window] { return !window->engine.IsBusy(); }));
  BoxAnswerer yes(QMessageBox::Yes);
  // Yes deletes the files the window knows of. The victim must outlive this step too, as it was
  // named in the record as one of them.
  window->close();
  ASSERT_TRUE(WaitUntil([this] { return m_manager->ActiveDownloadWindows().isEmpty(); }));
  EXPECT_TRUE(yes.Shown);
  EXPECT_EQ(TestSandbox::ReadFile(victim), QByteArray("precious"));
}

TEST_F(DownloadWindowTest, ARecordWithAnUntrustworthyFolderIsRefusedAndKeptForTheNextStart) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 300000}});
  m_server.SetDefaultFault(Path(QStringLiteral("a_64kb.mp3")),
                           HttpFault::Cut(HttpFault::Kind::Stall, 20000));
  // Cleaned so that it has no slash at the end. The cases below can then offer the home folder
  // both with and without one.
  const QString home = QDir::cleanPath(QDir::homePath());
  const QString bashrc = home + QStringLiteral("/.bashrc");
  TestSandbox::WriteFile(bashrc, "precious");
  ASSERT_TRUE(QDir().mkpath(BookFolder()));
  const QString books = DestinationFolderPath;  // ends in '/'
  struct FolderCase {
    const char* name;
    QString folder;  // null: no AudiobookFolder line ("<dummy>")
  };
  // Each row gives the record a folder that the program would not have made from a title and a
  // destination: missing, relative, too high up, not in its clean form, or with a character that
  // does not occur in its folder names.
  const FolderCase cases[] = {
      {"missing", QString()},
      {"relative", QStringLiteral("Relative Book/")},
      {"root", QStringLiteral("/")},
      {"home", home + QLatin1Char('/')},
      {"home without separator", home},
      {"parent segment", books + QStringLiteral("x/../Test Book/")},
      {"dot segment", books + QStringLiteral("./Test Book/")},
      {"doubled separator", books + QStringLiteral("/Test Book/")},
      {"name no title gives", books + QStringLiteral("a:b/")},
      {"dots", books + QStringLiteral("../")},
  };
  for (const FolderCase& c : cases) {
    QByteArray ini = "[Books]\r\nBookCount=2\r\n[Book0]\r\nAudiobookID=7\r\n";
    if (!c.folder.isNull()) ini += "AudiobookFolder=" + c.folder.toUtf8() + "\r\n";
    // The address ends in the name of the file placed in the home folder. If one of the two home
    // cases were accepted, the download would land on that very file, and the content check after
    // the loop's work would show it.
    ini += "FileCount=1\r\n[Book0_File0]\r\nFileURL=" +
           m_server.Url(QStringLiteral("/download/bk/.bashrc")).toUtf8() + "\r\n";
    // A good record follows the bad one, to show that a refusal skips one book and does not end
    // the restore.
    ini += "[Book1]\r\nAudiobookID=500\r\nFormatID=1\r\nAudiobookFolder=" + BookFolder().toUtf8() +
           "\r\nFileCount=1\r\n[Book1_File0]\r\nFileURL=" +
           m_server.Url(QString::fromUtf8(Path(QStringLiteral("a_64kb.mp3")))).toUtf8() + "\r\n";
    TestSandbox::WriteFile(IniFilePath, ini);
    m_manager = std::make_unique<DownloadManager>(&m_main, &m_display);
    m_manager->RestoreUnfinishedDownloads();
    ASSERT_EQ(m_manager->ActiveDownloadWindows().size(), 1) << c.name;
    DownloadWindow* window = Window();
    // The refused book gets no window, so the good book moves up to index 0 although it is second
    // in the file.
    EXPECT_EQ(window->AudiobookID, 500) << c.name;
    // The records are written again as soon as the restored books start: the running book's,
    // then the refused one as it was.
    const IniFile saved(IniFilePath);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), -1), 2)
        << c.name;
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("Book0"), QStringLiteral("AudiobookID"), -1), 500)
        << c.name;
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("Book1"), QStringLiteral("AudiobookID"), -1), 7)
        << c.name;
    // As it was read: a missing folder stays missing, never the "<dummy>" it was read as.
    EXPECT_EQ(saved.ReadString(QStringLiteral("Book1"), QStringLiteral("AudiobookFolder"), {}),
              c.folder.isNull() ? QString() : c.folder.trimmed())
        << c.name;
    // The default differs from the placeholder, so this tells a title that was left out from one
    // that was written back as a placeholder.
    EXPECT_EQ(saved.ReadString(QStringLiteral("Book1"), QStringLiteral("AudiobookTitle"),
                               QStringLiteral("none")),
              QStringLiteral("none"))
        << c.name;
    m_manager.reset();
    EXPECT_EQ(TestSandbox::ReadFile(bashrc), QByteArray("precious")) << c.name;
    // As a relative path the placeholder would create a folder in the working directory. The
    // checks here look for such traces of a refused record, and the last one for a cleaned-up form
    // of the name with the colon.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("<dummy>"))) << c.name;
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("Relative Book"))) << c.name;
    EXPECT_FALSE(QFileInfo::exists(books + QStringLiteral("a_b"))) << c.name;
  }
}

// A destination folder with "." or ".." segments or doubled separators (as typed, or in a
// hand-edited preference) still gives a clean book folder, so a restart takes the book's records
// for its own; and records that are all dropped leave the launcher's progress off.
TEST_F(DownloadWindowTest, ABookFromAnUntidyDestinationIsRestoredAndDroppedRecordsShowNoProgress) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 150000}});
  SlowDown(QStringLiteral("a_64kb.mp3"));
  // The path resolves to the plain Books folder of the sandbox: x and the two dots cancel each
  // other, and the doubled slash and the single dot fall away. The folder x does not have to exist
  // for this.
  DestinationFolderPath = m_sandbox.Path(QStringLiteral("x/../Books//./"));
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  ASSERT_EQ(m_manager->ActiveDownloadWindows().size(), 1);
  EXPECT_EQ(Window()->AudiobookFolder, m_sandbox.Path(QStringLiteral("Books/Test Book/")));
  ASSERT_TRUE(WaitUntil([this] { return Window()->DownloadedBytes > 5000; }));
  m_manager->SaveUnfinishedDownloads();
  m_manager.reset();

  SpeedUp(QStringLiteral("a_64kb.mp3"));
  m_manager = std::make_unique<DownloadManager>(&m_main, &m_display);
  m_manager->RestoreUnfinishedDownloads();
  ASSERT_EQ(m_manager->ActiveDownloadWindows().size(), 1);
  ASSERT_TRUE(WaitUntil([this] { return Window()->DownloadState == dsFinished; }));
  EXPECT_EQ(TestSandbox::ReadFile(m_sandbox.Path(QStringLiteral("Books/Test Book/a_64kb.mp3"))),
            Content(QStringLiteral("a_64kb.mp3")));
  m_manager.reset();

  TestSandbox::WriteFile(IniFilePath,
                         "[Books]\r\nBookCount=1\r\n[Book0]\r\nAudiobookID=500\r\n"
                         "AudiobookFolder=Relative Book/\r\nFileCount=0\r\n");
  // A fresh recorder, as m_display still holds what the managers before reported. Active is false
  // here unless this restore itself switches the progress on.
  RecordingDisplay display;
  m_manager = std::make_unique<DownloadManager>(&m_main, &display);
  m_manager->RestoreUnfinishedDownloads();
  EXPECT_TRUE(m_manager->ActiveDownloadWindows().isEmpty());
  EXPECT_FALSE(display.Active);
}

TEST_F(DownloadWindowTest, PlayHandsTheBookToOvitoneOrAsksWhatToDo) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 1000}, {QStringLiteral("b_64kb.mp3"), 1000}});
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  DownloadWindow* window = Window();
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsFinished; }));

  // Without the player: the question, and each answer's effect.
  const QByteArray oldPath = qgetenv("PATH");
  const QString bin = m_sandbox.Path(QStringLiteral("bin"));
  ASSERT_TRUE(QDir().mkpath(bin));
  // PATH holds nothing but an empty folder, so the player is not found even on a machine that has
  // it installed.
  qputenv("PATH", bin.toUtf8());
  UrlRecorder urls({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")});
  // The order of the answers decides the order of the recorded addresses. Cancel opens nothing,
  // Yes opens the player's web page and No opens the playlist with the desktop's program, which
  // makes two addresses for three answers.
  for (const auto answer : {QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::No}) {
    BoxAnswerer box(answer);
    window->playButton->click();
    ASSERT_TRUE(box.Shown);
    EXPECT_EQ(box.Caption, M::tr(M::kQuestion));
    EXPECT_EQ(box.Icon, QMessageBox::Question);
    EXPECT_EQ(box.Owner, window);
    EXPECT_EQ(box.Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(box.Text, M::tr(M::kOvitoneNotFound));
  }
  ASSERT_EQ(urls.Opened.size(), 2);
  EXPECT_TRUE(urls.Opened[0].toString().endsWith(QStringLiteral("/products/ovitone/")));
  EXPECT_EQ(urls.Opened[1], QUrl::fromLocalFile(BookFolder() + QStringLiteral("Playlist.m3u")));

  // With the player on PATH: started with the bare names in the book folder, no question.
  const QString out = m_sandbox.Path(QStringLiteral("player.txt"));
  TestSandbox::WriteFile(bin + QStringLiteral("/ovitone"),
                         "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > '" +
                             out.toUtf8() + ".tmp' && mv '" + out.toUtf8() + ".tmp' '" +
                             out.toUtf8() + "'\n");
  QFile::setPermissions(bin + QStringLiteral("/ovitone"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // The old PATH follows the folder, since the script needs mv from it.
  qputenv("PATH", bin.toUtf8() + ":" + oldPath);
  BoxAnswerer none(QMessageBox::Cancel);
  window->playButton->click();
  ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(out); }, 10000));
  qputenv("PATH", oldPath);
  EXPECT_FALSE(none.Shown);
  // The canonical path is used because a shell may report its folder with symbolic links resolved,
  // which differs if the sandbox lies behind one. The files come as bare names in playlist order.
  EXPECT_EQ(TestSandbox::ReadFile(out),
            QDir(BookFolder()).canonicalPath().toUtf8() + "\na_64kb.mp3\nb_64kb.mp3\n");
}

TEST_F(DownloadWindowTest, PlayGoesToTheProgramsPlayerAndTheHandOffStaysOnTheButtonsMenu) {
  QList<BookToPlay> requested;
  // Being connected is what makes the difference to the test before: with a listener for
  // ListenRequested, Play sends the book there; without one it turns to the other player.
  QObject::connect(m_manager.get(), &DownloadManager::ListenRequested,
                   [&](const BookToPlay& book) { requested.append(book); });
  InstallBook({{QStringLiteral("a_64kb.mp3"), 1000}, {QStringLiteral("b_64kb.mp3"), 1000}});
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  DownloadWindow* window = Window();
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsFinished; }));

  const QByteArray oldPath = qgetenv("PATH");
  qputenv("PATH", m_sandbox.Path(QStringLiteral("empty-bin")).toUtf8());
  {
    // In a block of its own, so that this answerer and its timer are gone before the next one is
    // made. It has no box to answer here and would otherwise go on looking for one.
    BoxAnswerer box(QMessageBox::Cancel);
    window->playButton->click();
    EXPECT_FALSE(box.Shown);  // no question about another player
  }
  ASSERT_EQ(requested.size(), 1);
  EXPECT_EQ(requested[0].abookId, window->AudiobookID);
  EXPECT_EQ(requested[0].folder, BookFolder());
  EXPECT_EQ(requested[0].files.size(), 2);
  EXPECT_TRUE(requested[0].files[0].endsWith(QStringLiteral("/a_64kb.mp3")));

  // The hand-off on the button's context menu asks its question only when chosen.
  ASSERT_TRUE(window->playButton->actions().contains(window->openInAnotherPlayerAction));
  EXPECT_EQ(window->openInAnotherPlayerAction->text(),
            QStringLiteral("Open in Another Player\u2026"));
  BoxAnswerer box(QMessageBox::Cancel);
  window->openInAnotherPlayerAction->trigger();
  qputenv("PATH", oldPath);
  EXPECT_TRUE(box.Shown);
  EXPECT_EQ(box.Text, M::tr(M::kOvitoneNotFound));
  // The menu entry goes straight to the other player and does not send a second request to the
  // program's own.
  EXPECT_EQ(requested.size(), 1);
}

TEST_F(DownloadWindowTest, TheTitleIsALinkAndOpenFolderShowsTheFolder) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 1000}});
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  DownloadWindow* window = Window();
  UrlRecorder urls({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")});
  const auto colour = [window] {
    return window->titleLabel->palette().color(QPalette::WindowText);
  };
  EXPECT_EQ(colour(), QColor(Qt::blue));
  EXPECT_TRUE(window->titleLabel->font().bold());
  EXPECT_EQ(window->titleLabel->cursor().shape(), Qt::PointingHandCursor);
  // The events are sent by hand, because on the offscreen platform no real pointer moves over the
  // label. The colour must change with the event itself, with no wait in between.
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(window->titleLabel, &enter);
  EXPECT_EQ(colour(), QColor(Qt::red));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(window->titleLabel, &leave);
  EXPECT_EQ(colour(), QColor(Qt::blue));
  QTest::mouseClick(window->titleLabel, Qt::LeftButton);
  window->openFolderButton->click();
  // The click on the title comes first and the button second, so the addresses are the book's web
  // page and then its folder as a local address.
  ASSERT_EQ(urls.Opened.size(), 2);
  EXPECT_EQ(urls.Opened[0], QUrl(QStringLiteral("https://librivox.org/test-book/")));
  EXPECT_EQ(urls.Opened[1], QUrl::fromLocalFile(BookFolder()));
  EXPECT_EQ(window->openFolderButton->text(), QStringLiteral("&Open Folder"));
  EXPECT_EQ(window->playButton->toolTip(),
            QStringLiteral("Play the downloaded audiobook with the Ovitone player"));
  // It opens at its designed size and can be resized.
  EXPECT_EQ(window->size(), QSize(519, 191));
  EXPECT_LT(window->minimumWidth(), 519);
  EXPECT_GT(window->maximumWidth(), 519);
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsFinished; }));
}

// The window's texts fit at the desktop's font and at a larger one (a user's larger font or a
// HiDPI desktop): no label or button shows less than its whole text, while the book downloads
// and once it has finished.
TEST_F(DownloadWindowTest, NoTextIsCutOffAtALargerFont) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 200000}});
  SlowDown(QStringLiteral("a_64kb.mp3"), 5);
  const QFont original = QApplication::font();
  // Puts the font back in its destructor. A failing ASSERT leaves the test function early, and the
  // larger font would otherwise stay on for the tests that run after it.
  const struct FontBack {
    QFont Font;
    ~FontBack() { QApplication::setFont(Font); }
  } back{original};
  // Returns the cut texts joined together and not a yes or no, so a failed comparison with the
  // empty string names the labels and buttons at fault.
  const auto cutOff = [](const QWidget* window) {
    QStringList cut;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
      if (!label->isVisible() || label->text().isEmpty()) continue;
      // A wrapping label can take any width, so its need is the height at the width it has now.
      // Any other label needs the size of its text on one line.
      const QSize needed = label->wordWrap()
                               ? QSize(label->width(), label->heightForWidth(label->width()))
                               : label->sizeHint();
      if (needed.width() > label->width() || needed.height() > label->height())
        cut.append(label->text());
    }
    for (const QPushButton* button : window->findChildren<QPushButton*>()) {
      if (button->isVisible() && button->sizeHint().width() > button->width())
        cut.append(button->text());
    }
    return cut.join(QStringLiteral(" | ")).toStdString();
  };
  for (const qreal scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    QFont font = original;
    font.setPointSizeF(original.pointSizeF() * scale);
    QApplication::setFont(font);
    m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
    // Copies made for the lambdas below track the window too, so each of them turns null when it
    // is destroyed and the last wait works with its own copy.
    QPointer<DownloadWindow> window = Window();
    ASSERT_TRUE(WaitUntil([window] { return window->DownloadedBytes > 0; }));
    EXPECT_EQ(cutOff(window), "");
    SpeedUp(QStringLiteral("a_64kb.mp3"));
    ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsFinished; }));
    EXPECT_EQ(cutOff(window), "");
    window->close();
    ASSERT_TRUE(WaitUntil([window] { return window.isNull(); }));
    // The second pass must download again to show the downloading state at the larger font.
    // Finished files left in the folder could stand in its way, and the slow answer is switched on
    // again for the same reason.
    QDir(BookFolder()).removeRecursively();
    SlowDown(QStringLiteral("a_64kb.mp3"), 5);
  }
}

TEST_F(DownloadWindowTest, OnlyALeftClickOnTheTitleOpensTheBookPage) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 1000}});
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  DownloadWindow* window = Window();
  QLabel* title = window->titleLabel;
  const QPoint inside = title->rect().center();
  // Five pixels beyond the corner in both directions, so a release there belongs to a press that
  // has been dragged off the label.
  const QPoint outside = title->rect().bottomRight() + QPoint(5, 5);
  struct MouseCase {
    const char* name;
    Qt::MouseButton press;  // Qt::NoButton: no press on the title
    Qt::MouseButton release;
    bool releaseInside;
    bool opens;
  };
  // The page opens when the left button was both pressed and released on the title. The last row
  // repeats the first to show that a rejected press or drag leaves nothing behind that would spoil
  // the next click.
  const MouseCase cases[] = {
      {"left click", Qt::LeftButton, Qt::LeftButton, true, true},
      {"right click", Qt::RightButton, Qt::RightButton, true, false},
      {"middle click", Qt::MiddleButton, Qt::MiddleButton, true, false},
      {"drag that ends on the title", Qt::NoButton, Qt::LeftButton, true, false},
      {"drag that leaves the title", Qt::LeftButton, Qt::LeftButton, false, false},
      {"right press, left release", Qt::RightButton, Qt::LeftButton, true, false},
      {"left click again", Qt::LeftButton, Qt::LeftButton, true, true},
  };
  for (const MouseCase& c : cases) {
    // A new recorder for each row, so the number of opened addresses starts at 0 and belongs to
    // this row alone.
    UrlRecorder urls({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")});
    if (c.press != Qt::NoButton) QTest::mousePress(title, c.press, {}, inside);
    QTest::mouseRelease(title, c.release, {}, c.releaseInside ? inside : outside);
    EXPECT_EQ(urls.Opened.size(), c.opens ? 1 : 0) << c.name;
    if (c.opens && !urls.Opened.isEmpty()) {
      EXPECT_EQ(urls.Opened[0], QUrl(QStringLiteral("https://librivox.org/test-book/"))) << c.name;
    }
  }
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsFinished; }));
}

// Pictures of the window in its four states for the documentation: runs only when
// TALEWICK_SCREENSHOT_DIR names a folder (an absolute path: the test runs in its sandbox) and an
// X display is used (xvfb-run with QT_QPA_PLATFORM=xcb); each window is shown alone at the top
// left and the screen is taken with ImageMagick's import.
TEST_F(DownloadWindowTest, EachWindowShowsItsFormatAndTheTimeLeftBesideTheRate) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 120000}}, {{QStringLiteral("a.ogg"), 120000}});
  SlowDown(QStringLiteral("a_64kb.mp3"));
  SlowDown(QStringLiteral("a.ogg"));
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  m_manager->DownloadAudiobook(Row(), BookFormat::OggVorbis);
  DownloadWindow* mp3 = Window(0);
  DownloadWindow* ogg = Window(1);
  // The caption and the texts of both are the same; the format line tells them apart.
  EXPECT_EQ(mp3->windowTitle(), ogg->windowTitle());
  EXPECT_EQ(mp3->formatLabel->text(), QStringLiteral("MP3 @ 64 kbps"));
  EXPECT_EQ(ogg->formatLabel->text(), QStringLiteral("Ogg Vorbis"));
  // Nothing has been received yet, so there is no rate to work from, and the label stays empty
  // instead of showing a guess.
  EXPECT_TRUE(mp3->timeLeftLabel->text().isEmpty());

  // About 25 KB/s: the estimate comes after a second or so, and is a few seconds.
  ASSERT_TRUE(
      WaitUntil([mp3] { return mp3->timeLeftLabel->text().endsWith(QStringLiteral("left")); }));
  // 120000 bytes at this speed last about 5 seconds. Times this short are given in words, which
  // keeps the check steady on machines of different speed.
  EXPECT_EQ(mp3->timeLeftLabel->text(), QStringLiteral("less than a minute left"));
  EXPECT_TRUE(mp3->transferRateLabel->text().startsWith(QStringLiteral("Transfer rate: ")));
  EXPECT_EQ(mp3->timeLeftLabel->geometry().top(), mp3->transferRateLabel->geometry().top());

  mp3->pauseResumeButton->click();
  ASSERT_TRUE(WaitUntil([mp3] { return mp3->DownloadState == dsPaused; }));
  // The last data may still come in while the engine stops. The estimate is checked after that,
  // when nothing can fill the label again.
  ASSERT_TRUE(WaitUntil([mp3] { return !mp3->engine.IsBusy(); }));
  EXPECT_TRUE(mp3->timeLeftLabel->text().isEmpty());
  SpeedUp(QStringLiteral("a_64kb.mp3"));
  mp3->pauseResumeButton->click();
  ASSERT_TRUE(WaitUntil([mp3] { return mp3->DownloadState == dsFinished; }));
  EXPECT_TRUE(mp3->timeLeftLabel->text().isEmpty());
}

TEST_F(DownloadWindowTest, FinishedAndFailedBooksAreAnnouncedOnTheDesktop) {
  PrivateBus bus({QStringLiteral("program"), QStringLiteral("desktop")});
  if (bus.Address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
  // The service takes its place on the bus before the program's side is created, so the first
  // notification finds a receiver. The two use separate connections, as two programs would.
  RecordingNotificationService service(bus.Connect(QStringLiteral("desktop")), true);
  ASSERT_TRUE(service.Registered());
  DesktopNotifications notifications(bus.Connect(QStringLiteral("program")));
  QSignalSpy shown(&notifications, &DesktopNotifications::Shown);
  InstallBooks(
      {{500, QStringLiteral("Test Book"), {{"64Kbps MP3", {{QStringLiteral("a.mp3"), 3000}}}}},
       {501, QStringLiteral("Failing"), {{"64Kbps MP3", {{QStringLiteral("f.mp3"), 10}}}}}});
  m_server.SetDefaultFault(Path(QStringLiteral("f.mp3")), HttpFault::StatusCode(404));
  // Events reach a window only from the event loop, so it is told where to announce in time.
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  // Set directly after the start with no event loop in between, so not even a download that fails
  // at once can end before the window knows where to announce it.
  Window(0)->SetNotifications(&notifications);
  m_manager->DownloadAudiobook({501, QStringLiteral("Failing"), {}}, BookFormat::Mp3Low);
  Window(1)->SetNotifications(&notifications);
  ASSERT_TRUE(WaitUntil([&] { return shown.count() == 2; }));
  std::map<QString, RecordingNotificationService::Notification> byTitle;
  // Sorted by title because the two books may end in either order. Exactly two entries also means
  // that each book was announced under a title of its own.
  for (const auto& n : service.Received) byTitle[n.Summary] = n;
  ASSERT_EQ(byTitle.size(), 2u);
  EXPECT_EQ(byTitle[QStringLiteral("Test Book")].Body, QStringLiteral("Finished"));
  // The window and the notification both say why.
  EXPECT_EQ(Window(1)->statusLabel->text(),
            QStringLiteral("Error: f.mp3: the server has no such file (HTTP 404)"));
  EXPECT_TRUE(byTitle[QStringLiteral("Failing")].Body.contains(QStringLiteral("404")))
      << byTitle[QStringLiteral("Failing")].Body.toStdString();

  // Open Folder from the notification opens the book's folder, as the window's button does.
  UrlRecorder opened({QStringLiteral("file")});
  service.InvokeAction(byTitle[QStringLiteral("Test Book")].Id, QStringLiteral("open-folder"));
  ASSERT_TRUE(WaitUntil([&] { return opened.Opened.size() == 1; }));
  EXPECT_EQ(opened.Opened[0], QUrl::fromLocalFile(BookFolder()));
  // The failed book's window is closed (its files go); its Open Folder still names the folder.
  DownloadWindow* failed = Window(1);
  BoxAnswerer yes(QMessageBox::Yes);
  failed->close();
  ASSERT_TRUE(yes.Shown);
  // The window has been told to close and its files are going, so the action cannot rely on the
  // window. The notification needs to hold the folder's path itself.
  service.InvokeAction(byTitle[QStringLiteral("Failing")].Id, QStringLiteral("open-folder"));
  ASSERT_TRUE(WaitUntil([&] { return opened.Opened.size() == 2; }));
  EXPECT_EQ(opened.Opened[1].toLocalFile(), DestinationFolderPath + QStringLiteral("Failing/"));
}

TEST_F(DownloadWindowTest, AHandOffThatNoProgramTakesShowsWhatToCopy) {
  InstallBook({{QStringLiteral("a.mp3"), 3000}});
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  DownloadWindow* window = Window();
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsFinished; }));
  // An xdg-open first on PATH that finds no program, as on a system without one: every hand-off
  // fails once it has run.
  const QString bin = m_sandbox.Path(QStringLiteral("bin"));
  TestSandbox::WriteFile(bin + QStringLiteral("/xdg-open"),
                         "#!/bin/sh\necho 'xdg-open: no method available' >&2\nexit 3\n");
  QFile::setPermissions(bin + QStringLiteral("/xdg-open"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray oldPath = qgetenv("PATH");
  // The test's own xdg-open is found first, and the rest of PATH stays available for whatever else
  // the hand-off needs.
  qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);
  // The failure is known after the started program has ended, so the box comes later than the
  // click and has to be waited for. It is looked up by object name, exact text and visibility
  // among the window's children; null means that it did not come in time.
  const auto boxSaying = [window](const QString& text) -> QMessageBox* {
    QMessageBox* box = nullptr;
    WaitUntil([&] {
      for (QMessageBox* shown :
           window->findChildren<QMessageBox*>(QStringLiteral("HandOffFailedBox")))
        if (shown->text() == text && shown->isVisible()) box = shown;
      return box != nullptr;
    });
    return box;
  };
  window->openFolderButton->click();
  QMessageBox* box = boxSaying(M::tr(M::kNoProgramForFolder).arg(BookFolder()));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), M::tr(M::kWarning));
  EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByMouse);
  box->close();
  // A closed box is deleted a little later from the event loop. Waiting for it to disappear keeps
  // the first box out of the search for the second.
  ASSERT_TRUE(QTest::qWaitFor(
      [window] {
        return window->findChild<QMessageBox*>(QStringLiteral("HandOffFailedBox")) == nullptr;
      },
      10000));

  QTest::mouseClick(window->titleLabel, Qt::LeftButton);
  box = boxSaying(M::tr(M::kNoProgramForPage).arg(window->AudiobookURL));
  // Put back after the box has come, as the hand-off needs the changed PATH until then, and before
  // the ASSERT, which may leave the function.
  qputenv("PATH", oldPath);
  ASSERT_NE(box, nullptr);
  box->close();
}

TEST_F(DownloadWindowTest, TheTitleAndTheButtonsAreInTabOrderAndTheTitleOpensWithEnter) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 200000}});
  SlowDown(QStringLiteral("a_64kb.mp3"));
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  QPointer<DownloadWindow> window = Window();
  window->activateWindow();
  // Keyboard focus goes to widgets of the active window, so the focus and key checks below need
  // this to have happened first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  ASSERT_TRUE(WaitUntil([window] { return window->DownloadState == dsDownloading; }));

  // The title first, then the buttons in their row.
  QList<QWidget*> chain;
  // The focus chain is a ring that also holds widgets the Tab key skips, so these are filtered
  // out. Starting at the title and stopping at five gives one round; a missing stop would show as
  // a wrong or repeated widget.
  for (QWidget* w = window->titleLabel; chain.size() < 5; w = w->nextInFocusChain())
    if (w->focusPolicy() & Qt::TabFocus) chain.append(w);
  EXPECT_EQ(chain, (QList<QWidget*>{window->titleLabel, window->pauseResumeButton,
                                    window->cancelCloseButton, window->playButton,
                                    window->openFolderButton}));

  UrlRecorder pages;
  window->titleLabel->setFocus(Qt::TabFocusReason);
  QTest::keyClick(window->titleLabel, Qt::Key_Return);
  EXPECT_EQ(pages.Urls(), QStringList{window->AudiobookURL});
  // The underline marks the title as focused, for those who move through the window by keyboard
  // and would not see the hover colour.
  EXPECT_TRUE(window->titleLabel->font().underline());

  // Pause, resume and cancel by their access keys: see the keyboard test of the whole program
  // (accessibility_test.cpp).
}

TEST_F(DownloadWindowTest, ARestoredBookComesUpInFrontOfTheMainWindow) {
  InstallBook({{QStringLiteral("a_64kb.mp3"), 200000}});
  SlowDown(QStringLiteral("a_64kb.mp3"));
  m_manager->DownloadAudiobook(Row(), BookFormat::Mp3Low);
  ASSERT_TRUE(WaitUntil([this] { return Window()->DownloadedBytes > 5000; }));
  m_manager->SaveUnfinishedDownloads();
  // The first manager is gone before the second is made, so the two do not work on the same
  // records and part file at once, as with a real restart.
  m_manager.reset();

  m_manager = std::make_unique<DownloadManager>(&m_main, &m_display);
  m_manager->RestoreUnfinishedDownloads();
  ASSERT_EQ(m_manager->ActiveDownloadWindows().size(), 1);
  // As at start: the main window is shown after the restore.
  m_main.show();
  // The main window asks for the front after the book's window was restored, so the restored
  // window has to claim it once more. That happens through events, hence the wait for it to become
  // active.
  m_main.activateWindow();
  DownloadWindow* restored = Window();
  ASSERT_TRUE(WaitUntil([restored] { return QApplication::activeWindow() == restored; }, 5000));
}

}  // namespace
