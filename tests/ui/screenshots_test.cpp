// Screenshots of every window for the documentation and for looking at HiDPI and dark themes:
// the main window (also choosing a book: every book sorted by length, the details pane with known
// and with unknown facts), a format menu, Settings, About and a download window, photographed from
// the X screen with ImageMagick's `import`. Skipped unless run under Xvfb on the X11 platform with
// TALEWICK_SCREENSHOT_DIR set; TALEWICK_SCREENSHOT_DARK=1 uses a dark palette and
// TALEWICK_SCREENSHOT_PREFIX starts each file name, e.g. (one command line):
//   TALEWICK_SCREENSHOT_DIR=docs/screenshots TALEWICK_SCREENSHOT_DARK=1
//   TALEWICK_SCREENSHOT_PREFIX=dark-2x- QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=xcb
//   xvfb-run -a -s "-screen 0 1600x1200x24" build-tests/bin/screenshots_test
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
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
#include "ui/download_window.h"
#include "ui/main_window.h"

namespace {

void Settle(int ms = 500) {
  for (int elapsed = 0; elapsed < ms; elapsed += 20) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(20);
  }
}

// Photographs the screen cropped to area (logical pixels) into the folder.
void Shoot(const QString& name, QRect area) {
  Settle();
  const qreal scale = qApp->devicePixelRatio();
  const QRect pixels(QPoint(qFloor(area.left() * scale), qFloor(area.top() * scale)),
                     QSize(qCeil(area.width() * scale), qCeil(area.height() * scale)));
  const QString path = QDir(qEnvironmentVariable("TALEWICK_SCREENSHOT_DIR"))
                           .filePath(qEnvironmentVariable("TALEWICK_SCREENSHOT_PREFIX") + name);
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
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
  return p;
}

TEST(ScreenshotsTest, EveryWindow) {
  if (qEnvironmentVariableIsEmpty("TALEWICK_SCREENSHOT_DIR") ||
      QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "set TALEWICK_SCREENSHOT_DIR and run under xvfb-run with QT_QPA_PLATFORM=xcb";
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talewick-test-bus");
  if (qEnvironmentVariable("TALEWICK_SCREENSHOT_DARK") == QLatin1String("1")) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(DarkPalette());
  }
  TestSandbox sandbox;
  HttpTestServer server;
  ASSERT_TRUE(server.Start());
  BuildCatalogueFixture(sandbox.Root());
  ApplicationModules modules;
  modules.Initialise();
  CheckForUpdates = false;
  EnableInstantSearch = true;
  DestinationFolderPath = sandbox.Path(QStringLiteral("Books/"));
  WriteSampleBookFacts(CatalogueDatabase());
  CatalogueDatabase().Execute(
      QStringLiteral("UPDATE Files SET FileURI = replace(FileURI, 'https://archive.org', '%1')")
          .arg(server.Url(QString())));
  {
    MainWindow window;
    const QString suggestions = sandbox.Path(QStringLiteral("search_suggestions.txt"));
    TestSandbox::WriteFile(suggestions, "Dumas\n");
    window.SearchSuggestionsFileCandidates = QStringList{suggestions};
    window.FormCreate();
    window.move(20, 20);
    window.resize(1000, 560);
    window.show();
    window.activateWindow();
    Settle(800);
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
    window.LanguageFilter()->setCurrentIndex(0);
    window.resultList->sortByColumn(-1, Qt::AscendingOrder);
    window.searchEdit->setText(QStringLiteral("the"));
    window.resultList->setCurrentIndex(window.SearchResults().index(1));

    window.downloadButtonMenu->popup(
        window.downloadButton->mapToGlobal(QPoint(0, window.downloadButton->height())));
    Settle();
    Shoot(QStringLiteral("format-menu.png"),
          window.frameGeometry().united(window.downloadButtonMenu->frameGeometry()));
    window.downloadButtonMenu->hide();

    for (const auto& [command, name] : {std::pair{window.settingsAction, "settings.png"},
                                        std::pair{window.aboutAction, "about.png"}}) {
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
    HttpFault slow = HttpFault::Make(HttpFault::Kind::Slow);
    slow.SlowChunk = 4096;
    slow.DelayMs = 20;
    for (const QString& uri : GetBookFileURIs(id, 1)) {
      const QByteArray path = QUrl(uri).path(QUrl::FullyEncoded).toLatin1();
      HttpTestFile file;
      file.Body = HttpTestServer::MakeContent(2'000'000, 3);
      server.AddFile(path, file);
      server.SetDefaultFault(path, slow);
    }
    window.downloadMp364Action->trigger();
    DownloadWindow* download = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* w = qobject_cast<DownloadWindow*>(widget)) download = w;
    ASSERT_NE(download, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([download] { return !download->timeLeftLabel->text().isEmpty(); }, 30000));
    download->move(30, 30);
    download->raise();
    download->activateWindow();
    // The pointer away from the title, which shows its link colour.
    QTest::mouseMove(download->progressBar);
    Shoot(QStringLiteral("download.png"), download->frameGeometry());
  }
  modules.Shutdown();
  server.Stop();
}

}  // namespace
