// Keyboard and screen-reader use: every control has a name for assistive technology, the result
// list announces the book that is selected, and a book can be found, downloaded, paused, resumed
// and cancelled with key presses alone. Checked through Qt's accessibility interfaces.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include "app/application.h"
#include "app/preferences.h"
#include "catalogue/catalogue_database.h"
#include "search/search_result_model.h"
#include "support/catalogue_fixture.h"
#include "support/http_test_server.h"
#include "support/sandbox.h"
#include "ui/about_dialog.h"
#include "ui/download_window.h"
#include "ui/error_display.h"
#include "ui/main_window.h"
#include "ui/settings_dialog.h"
#include "ui_test_helpers.h"

namespace {

// Drives the program's real windows with key presses and reads back what Qt's accessibility
// interfaces report about them. The fixture builds a catalogue in a sandbox, starts a local HTTP
// server and the program's modules, and CreateWindow then brings up a main window over them. Name
// and UnnamedControls turn a widget or a whole window into text the tests can compare; a widget
// without an interface counts as unnamed. Preferences and the error sink are shared by the whole
// process, so SetUp sets them again for every test. The download test redirects the catalogue's
// addresses to the local server before it opens the window.
QString Name(QObject* object) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
  return face == nullptr ? QString() : face->text(QAccessible::Name);
}

// Every control a user can reach with Tab has a name for screen readers.
QStringList UnnamedControls(QWidget* window) {
  // Collects class and object names instead of a count, so that a failed comparison with an empty
  // list prints which controls lack a name.
  QStringList unnamed;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    // isHidden, unlike !isVisible, is false for a child of a window that has not been shown yet.
    // The settings and about boxes are examined in that state, and with isVisible their controls
    // would be skipped and the check would pass without looking at anything.
    if (!(widget->focusPolicy() & Qt::TabFocus) || widget->isHidden()) continue;
    // The parts of composite controls (a spin box's line edit, a view's viewport) speak for
    // their control.
    if (qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) != nullptr) continue;
    // A name of nothing but spaces tells a listener as little as none, hence the trim.
    if (Name(widget).trimmed().isEmpty())
      unnamed.append(QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
                     widget->objectName());
  }
  return unnamed;
}

// Owns everything a test needs. Tests that want the main window call CreateWindow first; the
// dialog test makes its own windows and leaves the pointer null.
class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps the program's desktop services (launcher entry, notifications) off any real bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talewick-test-bus");
    // A fatal failure here ends SetUp early. GoogleTest then skips the test body but still runs
    // TearDown, which copes because resetting a null window does nothing.
    ASSERT_TRUE(server.Start());
    BuildCatalogueFixture(sandbox.Root());
    modules.Initialise();
    // Assigned after Initialise, so these values hold even if it sets preferences itself. One test
    // turns instant search off, and this line turns it back on for the next.
    EnableInstantSearch = true;
    CheckForUpdates = false;
    DoubleClickListItemAction = 0;
    DestinationFolderPath = sandbox.Path(QStringLiteral("Books/"));
    // The sink captures this fixture and is kept beyond it unless replaced, so TearDown has to
    // clear it before the object goes.
    SetErrorDisplaySink([this](QWidget*, const QString& text) { errors.append(text); });
  }
  // The window goes before the modules it works with. The sink is removed after Shutdown, so an
  // error reported while closing still lands in the list.
  void TearDown() override {
    window.reset();
    modules.Shutdown();
    SetErrorDisplaySink({});
    server.Stop();
  }

  // Builds, starts and shows the main window. The suggestions file is written and named before
  // StartUp, so that start-up finds the test's own one-line file. The reference stays valid until
  // TearDown or another call replaces the window.
  MainWindow& CreateWindow() {
    window = std::make_unique<MainWindow>();
    const QString suggestions = sandbox.Path(QStringLiteral("search_suggestions.txt"));
    TestSandbox::WriteFile(suggestions, "Dumas\n");
    window->SearchSuggestionsFileCandidates = QStringList{suggestions};
    window->StartUp();
    window->show();
    window->activateWindow();
    // An ASSERT needs a function that returns void, so this one reports a failure and carries on.
    // Key presses and focus checks depend on the window being active.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return *window;
  }

  // The open download windows.
  static QList<DownloadWindow*> DownloadWindows() {
    QList<DownloadWindow*> windows;
    // topLevelWidgets also lists hidden windows, so one that has been closed but not yet deleted
    // is left out.
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* w = qobject_cast<DownloadWindow*>(widget); w && w->isVisible()) windows.append(w);
    return windows;
  }

  TestSandbox sandbox;
  HttpTestServer server;
  ApplicationModules modules;
  QStringList errors;
  std::unique_ptr<MainWindow> window;
};

TEST_F(AccessibilityTest, TheMainWindowsControlsHaveNamesAndRoles) {
  MainWindow& w = CreateWindow();
  // The preference has to change before the resize handler runs, since that is where the button's
  // visibility is brought up to date. While hidden, the button would be passed over by
  // UnnamedControls.
  EnableInstantSearch = false;
  w.onSearchBarResized();  // the Go button shows
  EXPECT_EQ(UnnamedControls(&w), QStringList{});
  const struct {
    QWidget* Control;
    QAccessible::Role Role;
    QString Name;
  } controls[] = {
      {w.searchEdit, QAccessible::EditableText, QStringLiteral("Search")},
      {w.goButton, QAccessible::Button, QStringLiteral("Go")},
      {w.resultList, QAccessible::Tree, QStringLiteral("Search Results")},
      {w.downloadButton, QAccessible::ButtonMenu, QStringLiteral("Download Audiobook")},
      {w.settingsButton, QAccessible::Button, QStringLiteral("Settings\u2026")},
  };
  for (const auto& c : controls) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(c.Control);
    // Stops before the null interface is used in the lines below; the name in the message tells
    // which entry failed.
    ASSERT_NE(face, nullptr) << c.Name.toStdString();
    EXPECT_EQ(face->role(), c.Role) << c.Name.toStdString();
    EXPECT_EQ(face->text(QAccessible::Name), c.Name);
  }
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(w.resultList)
                   ->text(QAccessible::Description)
                   .isEmpty());
  // On Linux a drop-down's name is its choice; the label beside it names it through a relation.
  for (const auto& [filter, label] : {std::pair{w.LanguageFilter(), QStringLiteral("Language:")},
                                      std::pair{w.GenreFilter(), QStringLiteral("Genre:")}}) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(filter);
    EXPECT_EQ(face->role(), QAccessible::ComboBox);
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("All"));
    // Each relation is a pair of an interface and the relation's kind. Exactly one is required,
    // which also makes labels[0] valid to read.
    const auto labels = face->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1) << label.toStdString();
    EXPECT_EQ(labels[0].first->text(QAccessible::Name), label);
  }
  // The book commands say they are unavailable until a book is selected.
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(w.downloadButton)->state().disabled);
  // List All fills the list without typing, and making row 0 current selects it, which is what
  // enables the button.
  w.listAllAction->trigger();
  w.resultList->setCurrentIndex(w.SearchResults().index(0));
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(w.downloadButton)->state().disabled);
}

TEST_F(AccessibilityTest, TheResultListAnnouncesTheSelectedBook) {
  // A screen reader reads the focused row of a focused list: its name is the book's title.
  MainWindow& w = CreateWindow();
  QTest::keyClicks(w.searchEdit, QStringLiteral("the"));
  // Two rows are the minimum, because the loop visits rows 0 and 1 and compares each with the
  // other.
  ASSERT_GE(w.SearchResults().Count(), 2);
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w.resultList);
  ASSERT_NE(list, nullptr);
  for (int row = 0; row < 2; ++row) {
    // The first Down is sent to the search box and must move the focus into the list on row 0; the
    // second is sent to the list itself and moves to row 1.
    QTest::keyClick(row == 0 ? static_cast<QWidget*>(w.searchEdit) : w.resultList, Qt::Key_Down);
    EXPECT_TRUE(list->state().focused) << row;
    QAccessibleInterface* focused = list->focusChild();
    ASSERT_NE(focused, nullptr) << row;
    EXPECT_EQ(focused->text(QAccessible::Name), w.SearchResults().Row(row)->Title);
    EXPECT_TRUE(focused->state().selected) << row;
    EXPECT_TRUE(focused->state().focused) << row;
    EXPECT_EQ(list->child(1 - row)->state().selected, false) << row;
  }
}

TEST_F(AccessibilityTest, TheDialogsAndTheDownloadWindowNameEveryControl) {
  SettingsDialog settings(nullptr);
  settings.ApplyPreferences();
  EXPECT_EQ(UnnamedControls(&settings), QStringList{});
  EXPECT_EQ(Name(settings.seMaxDownloadRate), QStringLiteral("Download speed limit"));
  // The spin box follows its check box: disabled at first, enabled as soon as the limit is
  // switched on.
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(settings.seMaxDownloadRate)->state().disabled);
  settings.limitDownloadRateCheck->setChecked(true);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(settings.seMaxDownloadRate)->state().disabled);
  // Tab order: the four preferences as designed, the speed limit, the window for each download,
  // then OK and Cancel.
  QList<QWidget*> chain;
  // The focus chain is a ring that also holds widgets Tab passes over, so those are filtered out,
  // as is the line edit inside the spin box. The walk ends at ten entries; with fewer controls it
  // would come round to the first again and fail the comparison.
  for (QWidget* widget = settings.instantSearchCheck; chain.size() < 10;
       widget = widget->nextInFocusChain()) {
    if ((widget->focusPolicy() & Qt::TabFocus) &&
        qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) == nullptr)
      chain.append(widget);
  }
  EXPECT_EQ(chain, (QList<QWidget*>{settings.instantSearchCheck, settings.destinationFolderEdit,
                                    settings.browseButton, settings.doubleClickActionCombo,
                                    settings.checkForUpdatesCheck, settings.limitDownloadRateCheck,
                                    settings.seMaxDownloadRate, settings.openWindowForEachDownload,
                                    settings.okButton, settings.cancelButton}));

  AboutDialog about(nullptr);
  EXPECT_EQ(UnnamedControls(&about), QStringList{});
  EXPECT_EQ(Name(about.webSiteLabel), QStringLiteral("Maker's home page"));
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(about.webSiteLabel)
                   ->text(QAccessible::Description)
                   .isEmpty());
  // OK first, then the link; Enter on the link opens the page and leaves the box open.
  about.show();
  about.activateWindow();
  // The focus and the Tab key below need an active window, so the test stops here if the box does
  // not become one.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
  EXPECT_EQ(about.focusWidget(), about.okButton);
  QTest::keyClick(about.okButton, Qt::Key_Tab);
  EXPECT_EQ(about.focusWidget(), about.webSiteLabel);
  // Created before the key press, so that the address handed to the desktop is recorded.
  UrlRecorder pages;
  about.webSiteLabel->setFocus(Qt::TabFocusReason);
  QTest::keyClick(about.webSiteLabel, Qt::Key_Return);
  EXPECT_EQ(pages.Urls(), QStringList{about.webSiteLabel->text()});
  EXPECT_TRUE(about.isVisible());

  // Filled from a plan made by hand, with no main window or catalogue query involved.
  DownloadWindow download;
  BookPlan book;
  book.AudiobookID = 47;
  book.FormatID = 3;
  book.AudiobookTitle = QStringLiteral("Count of Monte Cristo, The");
  book.AudiobookFolder = sandbox.Path(QStringLiteral("Books/Monte/"));
  download.Load(book);
  EXPECT_EQ(UnnamedControls(&download), QStringList{});
  EXPECT_EQ(Name(download.titleLabel), book.AudiobookTitle);
  EXPECT_EQ(Name(download.progressBar), QStringLiteral("Download progress"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(download.progressBar)->role(),
            QAccessible::ProgressBar);
  EXPECT_EQ(Name(download.pauseResumeButton), QStringLiteral("Pause"));
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(download.playButton)->state().disabled);
  EXPECT_EQ(
      QAccessible::queryAccessibleInterface(download.playButton)->text(QAccessible::Description),
      QStringLiteral("Play the downloaded audiobook with the Ovitone player"));
}

TEST_F(AccessibilityTest, ABookIsFoundDownloadedPausedResumedAndCancelledWithKeysAlone) {
  // The catalogue's files point at the test server, which serves the book slowly.
  CatalogueDatabase().Execute(
      QStringLiteral("UPDATE Files SET FileURI = replace(FileURI, 'https://archive.org', '%1')")
          .arg(server.Url(QString())));
  MainWindow& w = CreateWindow();

  w.searchEdit->setFocus();
  QTest::keyClicks(w.searchEdit, QStringLiteral("dumas"));
  ASSERT_EQ(w.SearchResults().Count(), 1);
  const qint64 id = w.SearchResults().Row(0)->AbookID;
  // Read after the UPDATE, so these addresses already point at the local server. The 1 is the
  // format that the menu choice further down must lead to.
  const QStringList uris = GetBookFileURIs(id, 1);
  ASSERT_FALSE(uris.isEmpty());
  HttpFault slow = HttpFault::Make(HttpFault::Kind::Slow);
  // With 1024 bytes sent every 40 ms, a body of 300000 bytes takes about 293 chunks, or nearly 12
  // seconds. That leaves time to pause, resume and cancel before the download can finish.
  slow.SlowChunk = 1024;
  slow.DelayMs = 40;
  for (const QString& uri : uris) {
    // The server is given the path without scheme and host, percent-encoded as it appears in a
    // request.
    const QByteArray path = QUrl(uri).path(QUrl::FullyEncoded).toLatin1();
    HttpTestFile file;
    file.Body = HttpTestServer::MakeContent(300000, 7);
    server.AddFile(path, file);
    server.SetDefaultFault(path, slow);
  }

  // Down into the list, the context menu from the keyboard, D for Download Audiobook, 1 for MP3
  // at 64 kbps.
  QTest::keyClick(w.searchEdit, Qt::Key_Down);
  ASSERT_TRUE(w.resultList->hasFocus());
  QTest::keyClick(w.resultList, Qt::Key_F10, Qt::ShiftModifier);
  // Waits while events run, since the menu may appear only after the key press has been handled.
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_D);
  // D opens a submenu. Waiting for a popup other than the context menu keeps the next key from
  // reaching the wrong menu, and the null check keeps a closed menu from passing as the submenu.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return QApplication::activePopupWidget() != w.contextMenu &&
               QApplication::activePopupWidget() != nullptr;
      },
      5000));
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_1);
  ASSERT_TRUE(QTest::qWaitFor([] { return DownloadWindows().size() == 1; }, 5000));
  // QPointer turns null when the window is deleted, which the end of the test relies on.
  QPointer<DownloadWindow> download = DownloadWindows().constFirst();
  EXPECT_EQ(download->FormatID, 1);
  EXPECT_EQ(download->AudiobookID, id);

  download->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(download));
  // Each key is sent only after the state before it has been reached: Alt+P needs a running
  // download and Alt+R a paused one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return download->DownloadState == dsDownloading; }, 30000));
  QTest::keyClick(download, Qt::Key_P, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return download->DownloadState == dsPaused; }, 30000));
  QTest::keyClick(download, Qt::Key_R, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return download->DownloadState == dsDownloading; }, 30000));
  // Cancelling asks a question in a modal box, and the Alt+C key press may not return until that
  // box is answered. The answer therefore comes from a timer started beforehand, which looks for
  // the box every 10 ms.
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&answer] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      // Stopped before the key is sent, so that Y is pressed once even if handling it runs further
      // events.
      answer.stop();
      QTest::keyClick(box, Qt::Key_Y);
    }
  });
  answer.start();
  QTest::keyClick(download, Qt::Key_C, Qt::AltModifier);
  // A cancelled download ends with its window deleted, not merely hidden, and the pointer shows
  // that.
  ASSERT_TRUE(QTest::qWaitFor([&] { return download.isNull(); }, 30000));
  EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

}  // namespace
