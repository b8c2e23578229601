// talewick-screenshots: the pictures of docs/screenshots, made from the real windows for the
// documentation and for looking at HiDPI and dark themes: the main window, a format menu,
// Settings, About, a download window, and the download window in each of its four states,
// photographed from the X screen with ImageMagick's `import`. A tool, not a test (ctest does not
// run it): it needs Xvfb, the X11 platform and TALEWICK_SCREENSHOT_DIR, and fails without them.
// TALEWICK_SCREENSHOT_DARK=1 uses a dark palette and TALEWICK_SCREENSHOT_PREFIX starts each file
// name, e.g. (one command line):
//   TALEWICK_SCREENSHOT_DIR=docs/screenshots TALEWICK_SCREENSHOT_DARK=1
//   TALEWICK_SCREENSHOT_PREFIX=dark-2x- QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=xcb
//   xvfb-run -a -s "-screen 0 1600x1200x24" build-tests/bin/talewick-screenshots
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QStyleFactory>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include "app/application.h"
#include "app/preferences.h"
#include "catalogue/catalogue_database.h"
#include "search/search_result_model.h"
#include "support/book_facts_fixture.h"
#include "support/catalogue_fixture.h"
#include "support/http_test_server.h"
#include "support/sandbox.h"
#include "ui/download_manager.h"
#include "ui/download_window.h"
#include "ui/main_window.h"
#include "ui/player_window.h"

namespace {

// The folder the pictures go to; a failure (and an empty name) when the tool cannot take them.
QString ScreenshotFolder() {
  // EXPECT is used here, not ASSERT, because ASSERT can only leave a function that returns void.
  // Both conditions are therefore checked and reported in one run, and the plain test below them
  // decides what is returned. Callers must stop on an empty name.
  const QString folder = qEnvironmentVariable("TALEWICK_SCREENSHOT_DIR");
  EXPECT_FALSE(folder.isEmpty()) << "set TALEWICK_SCREENSHOT_DIR to the folder for the pictures";
  EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
      << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
  if (folder.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb")) return {};
  return folder;
}

// Runs the event loop for at least ms milliseconds with no condition to wait for. processEvents
// returns as soon as nothing is pending, so the sleep is what makes the time pass. 500 gives 25
// turns of at least 20 ms each, more when events take long.
void Settle(int ms = 500) {
  for (int elapsed = 0; elapsed < ms; elapsed += 20) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(20);
  }
}

// Photographs the screen cropped to area (logical pixels) into the folder.
void Shoot(const QString& name, QRect area) {
  // The picture is of the screen, not of a widget, so pending painting has to reach the X server
  // first. The caller's area was worked out before this wait, so a window's geometry must be final
  // when Shoot is called.
  Settle();
  const qreal scale = qApp->devicePixelRatio();
  // ImageMagick counts in device pixels, Qt in logical ones. At scale 2 a window at 20,20 of
  // 1000x560 becomes 2000x1120+40+40. At a fractional scale the corner is rounded down and the
  // size up: at 1.5, left 21 gives 31 and width 481 gives 722.
  const QRect pixels(QPoint(qFloor(area.left() * scale), qFloor(area.top() * scale)),
                     QSize(qCeil(area.width() * scale), qCeil(area.height() * scale)));
  // The prefix is joined to the name as it stands, so a separator has to be part of it: dark-2x-
  // gives dark-2x-main-window.png. Unset, it adds nothing.
  const QString path = QDir(qEnvironmentVariable("TALEWICK_SCREENSHOT_DIR"))
                           .filePath(qEnvironmentVariable("TALEWICK_SCREENSHOT_PREFIX") + name);
  // Blocks until import has ended. A program that cannot be started or crashes gives a negative
  // code, so that fails here too, and the test goes on to the next picture. Cropping the root
  // window takes in whatever lies on top, such as an open menu.
  EXPECT_EQ(
      QProcess::execute(QStringLiteral("import"),
                        {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                         QStringLiteral("%1x%2+%3+%4")
                             .arg(pixels.width())
                             .arg(pixels.height())
                             .arg(pixels.x())
                             .arg(pixels.y()),
                         QStringLiteral("+repage"), QStringLiteral("-strip"), path}),
      0)
      << path.toStdString();
}

// A dark palette as dark desktop themes have it, links in a light blue.
QPalette DarkPalette() {
  // setColor without a group sets the colour for the active, inactive and disabled groups alike.
  QPalette p;
  const QColor window(0x2d, 0x2d, 0x30), base(0x1e, 0x1e, 0x1e), text(0xe8, 0xe8, 0xe8);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
  p.setColor(QPalette::LinkVisited, QColor(0xc0, 0x9c, 0xff));
  p.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
  // Has to follow the calls above, which would otherwise overwrite the grey of disabled text with
  // the normal text colour.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
  return p;
}

// Takes one main window through a series of states. Each picture starts from the search, sorting
// and selection the one before left behind, so moving a step changes the pictures after it.
TEST(Screenshots, EveryWindow) {
  if (ScreenshotFolder().isEmpty()) return;
  // An address where no bus listens, set before any window is made, keeps the run away from the
  // session bus of the desktop.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talewick-test-bus");
  if (qEnvironmentVariable("TALEWICK_SCREENSHOT_DARK") == QLatin1String("1")) {
    // Fusion draws with the colours of the application's palette, so the dark palette shows in
    // every control.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(DarkPalette());
  }
  TestSandbox sandbox;
  HttpTestServer server;
  ASSERT_TRUE(server.Start());
  // The catalogue is used right after Initialise without being opened here, so the fixture has to
  // be in place before it.
  BuildCatalogueFixture(sandbox.Root());
  ApplicationModules modules;
  modules.Initialise();
  CheckForUpdates = false;
  EnableInstantSearch = true;
  DestinationFolderPath = sandbox.Path(QStringLiteral("Books/"));
  WriteSampleBookFacts(CatalogueDatabase());
  // Only the host part of the stored addresses changes, so downloads go to the local server under
  // the same paths. The server must already be started, since its address contains the port.
  CatalogueDatabase().Execute(
      QStringLiteral("UPDATE Files SET FileURI = replace(FileURI, 'https://archive.org', '%1')")
          .arg(server.Url(QString())));
  {
    // The block destroys the main window before the modules are shut down and the server stops.
    MainWindow window;
    const QString suggestions = sandbox.Path(QStringLiteral("search_suggestions.txt"));
    TestSandbox::WriteFile(suggestions, "Dumas\n");
    window.SearchSuggestionsFileCandidates = QStringList{suggestions};
    window.StartUp();
    window.move(20, 20);
    window.resize(1000, 560);
    window.show();
    window.activateWindow();
    Settle(800);
    // With instant search on, setting the text is enough to search. Row 1, the second result, is
    // selected at once, without waiting for events.
    window.searchEdit->setText(QStringLiteral("the"));
    window.resultList->setCurrentIndex(window.SearchResults().index(1));
    window.resultList->setFocus();
    Shoot(QStringLiteral("main-window.png"), window.frameGeometry());

    // Choosing a book: every book listed, sorted by length, the longest one's details.
    window.listAllAction->trigger();
    window.resultList->sortByColumn(SearchResultModel::LengthColumn, Qt::DescendingOrder);
    window.resultList->setCurrentIndex(window.SearchResults().index(0));
    window.resultList->setFocus();
    Shoot(QStringLiteral("book-details.png"), window.frameGeometry());
    window.LanguageFilter()->setCurrentIndex(
        window.LanguageFilter()->findText(QStringLiteral("English")));
    window.resultList->setCurrentIndex(window.SearchResults().index(1));
    Shoot(QStringLiteral("book-details-unknown.png"), window.frameGeometry());
    // Undoes the filter and the sorting (column -1 means unsorted) and searches again, because the
    // format menu and the download below work on row 1 of this result.
    window.LanguageFilter()->setCurrentIndex(0);
    window.resultList->sortByColumn(-1, Qt::AscendingOrder);
    window.searchEdit->setText(QStringLiteral("the"));
    window.resultList->setCurrentIndex(window.SearchResults().index(1));

    // popup returns at once, unlike exec, so the menu can be photographed while it is open.
    window.downloadButtonMenu->popup(
        window.downloadButton->mapToGlobal(QPoint(0, window.downloadButton->height())));
    // The menu's geometry is read before Shoot does its own waiting, so the menu needs to be laid
    // out by now.
    Settle();
    // The menu may reach beyond the window's edge; the united rectangle covers both.
    Shoot(QStringLiteral("format-menu.png"),
          window.frameGeometry().united(window.downloadButtonMenu->frameGeometry()));
    window.downloadButtonMenu->hide();

    for (const auto& [command, name] : {std::pair{window.settingsAction, "settings.png"},
                                        std::pair{window.aboutAction, "about.png"}}) {
      // trigger does not return while the modal dialog is open, so the picture is arranged
      // beforehand. The timer fires inside the dialog's own event loop, and closing the dialog
      // lets trigger return and the loop go on. The name is captured as a copy.
      QTimer::singleShot(600, [name = QString::fromLatin1(name)] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
          dialog->move(40, 40);
          Shoot(name, dialog->frameGeometry());
          dialog->close();
        }
      });
      command->trigger();
    }

    // A book downloading slowly, so that its rate and time left show.
    const qint64 id = window.SearchResults().Row(1)->AbookID;
    // 4096 bytes every 20 ms is about 200 kB a second, so a file of 2,000,000 bytes lasts about
    // ten seconds, long enough for a rate and a time left to be worked out.
    HttpFault slow = HttpFault::Make(HttpFault::Kind::Slow);
    slow.SlowChunk = 4096;
    slow.DelayMs = 20;
    // The format number has to be the one downloadMp364Action fetches, and the files must be on
    // the server before the action is triggered.
    for (const QString& uri : GetBookFileURIs(id, 1)) {
      // The encoded path is the form in which a client sends it in its request, so names with
      // special characters are found too.
      const QByteArray path = QUrl(uri).path(QUrl::FullyEncoded).toLatin1();
      HttpTestFile file;
      file.Body = HttpTestServer::MakeContent(2'000'000, 3);
      server.AddFile(path, file);
      server.SetDefaultFault(path, slow);
    }
    window.downloadMp364Action->trigger();
    // The action hands back no window, so it is looked for among the top-level widgets.
    DownloadWindow* download = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* w = qobject_cast<DownloadWindow*>(widget)) download = w;
    ASSERT_NE(download, nullptr);
    // Processes events while it waits, which the download needs to make progress.
    ASSERT_TRUE(
        QTest::qWaitFor([download] { return !download->timeLeftLabel->text().isEmpty(); }, 30000));
    download->move(30, 30);
    // Anything lying over the window would be in the picture, and the main window is still open.
    download->raise();
    download->activateWindow();
    // The pointer away from the title, which shows its link colour.
    QTest::mouseMove(download->progressBar);
    Shoot(QStringLiteral("download.png"), download->frameGeometry());
  }
  modules.Shutdown();
  server.Stop();
}

// The download window downloading, paused, finished and failed, one picture each
// (download-downloading.png, download-paused.png, download-finished.png, download-error.png).
TEST(Screenshots, DownloadWindowStates) {
  // This test starts no application modules: it sets the paths it needs and opens and closes the
  // catalogue itself.
  if (ScreenshotFolder().isEmpty()) return;
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talewick-test-bus");
  TestSandbox sandbox;
  HttpTestServer server;
  ASSERT_TRUE(server.Start());
  // Both paths lead into the sandbox, so neither downloads nor settings touch the user's own
  // folders.
  DestinationFolderPath = sandbox.Path(QStringLiteral("Books/"));
  IniFilePath = sandbox.Path(QStringLiteral("Mervath.ini"));

  // Each entry is used twice, for a line of the catalogue's source and for the files the server
  // holds, so the two agree on names and sizes.
  struct Shelf {
    qint64 Id;
    QString Title;
    QList<std::tuple<QString, QString, qint64>> Files;  // format, name, size
  };
  const QString tom = QStringLiteral("Adventures of Tom Sawyer, The");
  const QString pride = QStringLiteral("Pride and Prejudice");
  // Each format of book 500 is meant for one state: the 64Kbps files keep downloading, the 128Kbps
  // file is paused, the small Ogg file finishes. Book 501 is there to fail.
  const Shelf shelf[] = {
      {500,
       tom,
       {{QStringLiteral("64Kbps MP3"), QStringLiteral("tom_01_64kb.mp3"), 3'000'000},
        {QStringLiteral("64Kbps MP3"), QStringLiteral("tom_02_64kb.mp3"), 2'000'000},
        {QStringLiteral("128Kbps MP3"), QStringLiteral("tom_01.mp3"), 2'000'000},
        {QStringLiteral("Ogg Vorbis"), QStringLiteral("tom_01.ogg"), 400'000}}},
      {501, pride, {{QStringLiteral("64Kbps MP3"), QStringLiteral("pride_01_64kb.mp3"), 10}}}};
  // The folder bk is the ArchiveId given to the books below; the two must stay the same for the
  // catalogue's addresses to be found on the server.
  const auto path = [](const QString& name) { return "/download/bk/" + name.toUtf8(); };
  QList<QByteArray> lines;
  quint32 seed = 0;
  for (const Shelf& entry : shelf) {
    FixtureSourceBook book;
    book.Id = entry.Id;
    book.Title = entry.Title;
    book.Authors = {{QStringLiteral("Mark"), QStringLiteral("Twain")}};
    book.Url = QStringLiteral("https://librivox.org/test-book/");
    book.ArchiveId = QStringLiteral("bk");
    for (const auto& [format, name, size] : entry.Files) {
      book.Files.append({name, format, size});
      HttpTestFile served;
      served.Body = HttpTestServer::MakeContent(size, ++seed);
      server.AddFile(path(name), served);
    }
    lines.append(CatalogueSourceLine(book));
  }
  const QString db = BuildCatalogueFixture(sandbox.Path(QStringLiteral("cat")), lines);
  // Done on the file before it is opened, so that the downloads are given the local addresses.
  ExecuteOnCatalogue(db, QStringLiteral("UPDATE Files SET FileURI = replace(FileURI, "
                                        "'https://archive.org', '%1')")
                             .arg(server.Url(QString())));
  OpenCatalogueDatabase(db);
  HttpFault slow = HttpFault::Make(HttpFault::Kind::Slow);
  // About 200 kB a second again: the 3,000,000 byte file alone takes some 15 seconds, so its
  // window is still busy when the others have reached their states. The Ogg file has no fault and
  // arrives at full speed.
  slow.SlowChunk = 1024;
  slow.DelayMs = 5;
  for (const char* name : {"tom_01_64kb.mp3", "tom_02_64kb.mp3", "tom_01.mp3"})
    server.SetDefaultFault(path(QString::fromLatin1(name)), slow);
  server.SetDefaultFault(path(QStringLiteral("pride_01_64kb.mp3")), HttpFault::StatusCode(404));

  // Never shown; it only serves as the parent given to the manager, and is declared outside the
  // block so that it outlives it.
  QWidget main;
  {
    DownloadManager manager(&main, nullptr);
    // The order of these four calls is the order in which the windows are picked by index below.
    manager.DownloadAudiobook({500, tom, {}}, BookFormat::Mp3Low);
    manager.DownloadAudiobook({500, tom, {}}, BookFormat::Mp3High);
    manager.DownloadAudiobook({500, tom, {}}, BookFormat::OggVorbis);
    manager.DownloadAudiobook({501, pride, {}}, BookFormat::Mp3Low);
    const QList<DownloadWindow*> windows = manager.ActiveDownloadWindows();
    ASSERT_EQ(windows.size(), 4);
    DownloadWindow* downloading = windows[0];
    DownloadWindow* paused = windows[1];
    // Pausing only after 500,000 of the 2,000,000 bytes gives a bar about a quarter full in the
    // picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return paused->DownloadedBytes > 500'000; }, 60000));
    paused->pauseResumeButton->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // All four conditions must hold at the same moment. The 1,200,000 bytes are well short
          // of the first file's 3,000,000, so that window shows clear progress without being
          // finished.
          return paused->DownloadState == dsPaused && windows[2]->DownloadState == dsFinished &&
                 windows[3]->DownloadState == dsError && downloading->DownloadedBytes > 1'200'000;
        },
        60000));
    // The window still downloading comes first, since its transfer goes on while the pictures are
    // taken.
    const std::pair<DownloadWindow*, const char*> shots[] = {{downloading, "downloading"},
                                                             {paused, "paused"},
                                                             {windows[2], "finished"},
                                                             {windows[3], "error"}};
    for (const auto& [window, name] : shots) {
      // The windows share one position on the screen, so the other three are hidden to keep them
      // out of the picture.
      for (DownloadWindow* other : windows) other->setVisible(other == window);
      window->move(0, 0);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
      Shoot(QStringLiteral("download-%1.png").arg(QLatin1String(name)), window->frameGeometry());
    }
    // Called while the manager still exists; the catalogue is closed and the server stopped only
    // after the manager is gone.
    manager.SaveUnfinishedDownloads();
  }
  CloseCatalogueDatabase();
  server.Stop();
}

// The player window at a place in a book whose chapter titles and lengths come from the
// catalogue's facts (the files themselves are placeholders: no sound is played).
TEST(Screenshots, PlayerWindow) {
  if (ScreenshotFolder().isEmpty()) return;
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talewick-test-bus");
  // No sound server listens at this address. It is set before the player window is created.
  qputenv("PULSE_SERVER", "unix:/nonexistent/talewick-no-sound");
  if (qEnvironmentVariable("TALEWICK_SCREENSHOT_DARK") == QLatin1String("1")) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(DarkPalette());
  }
  TestSandbox sandbox;
  BookToPlay book;
  // The book is filled in by hand, without a catalogue. files and facts run in parallel: entry i
  // of both belongs to chapter i.
  book.abookId = 1;
  book.title = QStringLiteral("The Count of Monte Cristo");
  book.reader = QStringLiteral("David Clarke");
  book.folder = sandbox.Path(QStringLiteral("Books/The Count of Monte Cristo/"));
  const QList<std::pair<const char*, qint64>> chapters{{"Marseilles \u2013 The Arrival", 1532},
                                                       {"Father and Son", 1187},
                                                       {"The Catalans", 1406},
                                                       {"Conspiracy", 1098},
                                                       {"The Marriage Feast", 1755},
                                                       {"The Deputy Procureur du Roi", 1923},
                                                       {"The Examination", 1644},
                                                       {"The Chateau D'If", 1710}};
  for (int i = 0; i < chapters.size(); ++i) {
    const QString name =
        QStringLiteral("montecristo_%1_dumas_64kb.mp3").arg(i + 1, 3, 10, QLatin1Char('0'));
    // The last chapter, montecristo_008_dumas_64kb.mp3, is listed in the book but has no file on
    // disk.
    if (i != 7) TestSandbox::WriteFile(book.folder + name, "placeholder");
    book.files.append(book.folder + name);
    book.facts.append(
        {.title = QString::fromUtf8(chapters[i].first), .seconds = chapters[i].second});
  }
  // The last chapter exists only as a .part file, as an unfinished download does, which fits the
  // message set below. section with -1 takes the text after the last slash, the bare file name.
  TestSandbox::WriteFile(
      book.folder + book.files[7].section(QLatin1Char('/'), -1) + QStringLiteral(".part"), "x");
  BookPlayer::Options options;
  // Set before the window is constructed from the options, so that the listening positions are
  // kept in the sandbox.
  options.storePath = sandbox.Path(QStringLiteral("Listening.json"));
  PlayerWindow window(nullptr, options, false);
  window.Player()->Open(book);
  // The place is in milliseconds, unlike the seconds in the facts: 754000 is 12:34, which lies
  // inside even the shortest chapter of 1098 seconds. The book has to be opened first.
  window.Player()->GoToChapter(2, 754000);
  window.Player()->SetSpeed(1.25);
  window.Player()->SleepAfterMinutes(30);
  // Written by hand after the calls to the player, as nothing is played here that could run into
  // the missing chapter.
  window.messageLabel->setText(
      QStringLiteral("\u201cThe Chateau D'If\u201d is still downloading and was skipped."));
  window.move(20, 20);
  window.resize(480, 560);
  window.show();
  window.activateWindow();
  Shoot(QStringLiteral("player-window.png"), window.frameGeometry());
}

}  // namespace
