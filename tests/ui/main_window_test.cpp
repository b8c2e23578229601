// The main window on the offscreen platform over a real catalogue file: start-up, the commands
// and their texts, search, list all, selection, the result actions, suggestions, the status bar,
// the Help links, Exit and the About box.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>
#include <memory>

#include "app/application.h"
#include "app/common_helpers.h"
#include "app/ini_file.h"
#include "app/preferences.h"
#include "catalogue/catalogue_database.h"
#include "download/unfinished_downloads.h"
#include "search/search_query.h"
#include "search/search_result_model.h"
#include "support/catalogue_fixture.h"
#include "support/sandbox.h"
#include "ui/about_dialog.h"
#include "ui/error_display.h"
#include "ui/message_box_texts.h"
#include "ui/settings_dialog.h"
#include "ui/web_links.h"
#include "ui_test_helpers.h"

namespace {

using M = MessageBoxTexts;

// Gives each test its own sandbox folder, catalogue file and started modules, but no window. A
// test can therefore change a preference, the suggestions path, the ini file or the open database
// first and call CreateWindow afterwards, which is when start-up reads them. Error texts land in
// errors instead of in boxes, so an unexpected error shows up as a list entry and does not block
// the run.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data-file lookup finds the catalogue in the current folder, which is the sandbox.
    BuildCatalogueFixture(sandbox.Root());
    // Runs after the catalogue file has been written. The database is open from here on, and
    // several tests alter it through CatalogueDatabase() before any window exists.
    modules.Initialise();
    // The preferences are globals that outlive a test, so they are set here each time; a test that
    // changes one does not influence the next.
    EnableInstantSearch = true;
    CheckForUpdates = false;
    DoubleClickListItemAction = 0;
    // The sink takes the place of the error box and holds a pointer to this fixture, so it has to
    // be replaced before the fixture is destroyed. Warnings that use a QMessageBox do not come
    // through here; tests look for those boxes themselves.
    SetErrorDisplaySink([this](QWidget*, const QString& text) { errors.append(text); });
    suggestionsPath = sandbox.Path(QStringLiteral("program/search_suggestions.txt"));
    TestSandbox::WriteFile(suggestionsPath, "Dumas\nstorm\n");
  }

  // The order matters. Destroying the window saves its geometry and the unfinished downloads, so
  // it happens while the modules still run and the sink still catches errors. The sink goes last,
  // before the fixture it points to disappears.
  void TearDown() override {
    window.reset();
    modules.Shutdown();
    SetErrorDisplaySink({});
  }

  // The candidates are set between construction and StartUp because StartUp loads the suggestions.
  // Assigning over a live window would construct the new one before destroying the old one, so a
  // test that wants a second run resets window first; otherwise the old window's save would come
  // after the new one's start.
  MainWindow& CreateWindow() {
    window = std::make_unique<MainWindow>();
    window->SearchSuggestionsFileCandidates = QStringList{suggestionsPath};
    window->StartUp();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return *window;
  }

  // Enters the query key by key. With instant search on, each character changes the text and
  // starts a search, so "storm" runs five of them and a test sees the outcome of the last. Tests
  // that need a single change call setText instead.
  void Type(const QString& text) {
    window->searchEdit->clear();
    QTest::keyClicks(window->searchEdit, text);
  }

  // Reads the rows the model holds at this moment, in list order. A large result is completed on a
  // later turn of the event loop, so after such a search the caller has to wait before the list is
  // whole.
  QList<qint64> ListedIds() const {
    QList<qint64> ids;
    for (int row = 0; row < window->SearchResults().Count(); ++row)
      ids.append(window->SearchResults().Row(row)->AbookID);
    return ids;
  }

  // Selects by book key and not by row number, so callers do not depend on the order of the list.
  // If the book is not listed, the failure is recorded but the test goes on with the selection it
  // had.
  void SelectBook(qint64 id) {
    for (int row = 0; row < window->SearchResults().Count(); ++row) {
      if (window->SearchResults().Row(row)->AbookID == id) {
        window->resultList->setCurrentIndex(window->SearchResults().index(row));
        return;
      }
    }
    ADD_FAILURE() << "book " << id << " is not listed";
  }

  // Members are destroyed in reverse order, so the sandbox, declared first, outlasts everything
  // that may still use its files, and the window, declared last, goes first.
  TestSandbox sandbox;
  ApplicationModules modules;
  QString suggestionsPath;
  QStringList errors;
  std::unique_ptr<MainWindow> window;
};

// The baseline for the other tests: the fixture's six books are counted in the second status
// panel, yet the result list stays empty until a search or the list-all command fills it.
TEST_F(MainWindowTest, StartUpShowsTheCatalogueCountsAndLoadsTheSuggestions) {
  MainWindow& w = CreateWindow();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Talewick Pro v1.4 by Corvanti"));
  EXPECT_EQ(w.StatusPanelText(1),
            QStringLiteral("Books: 6  Files: %1").arg(kDefaultCatalogueFileCount));
  EXPECT_EQ(w.Suggestions(), (QStringList{QStringLiteral("Dumas"), QStringLiteral("storm")}));
  EXPECT_EQ(w.SearchResults().Count(), 0);
  EXPECT_FALSE(w.updateCheckTimer->isActive());
  EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(MainWindowTest, TheUpdateTimerIsArmedOnceWhenChecksAreOn) {
  // Set before the window is created, since the timer is armed during start-up.
  CheckForUpdates = true;
  MainWindow& w = CreateWindow();
  EXPECT_TRUE(w.updateCheckTimer->isActive());
  EXPECT_EQ(w.updateCheckTimer->interval(), 7000);
  // Stopped at once so that the seven seconds cannot run out and start a check while the window
  // still exists.
  w.updateCheckTimer->stop();
}

TEST_F(MainWindowTest, AMissingSuggestionsFileWarnsOnceAndStartUpGoesOn) {
  suggestionsPath = sandbox.Path(QStringLiteral("nowhere/search_suggestions.txt"));
  QStringList boxes;
  // The steps have to be in place before CreateWindow: the warning is a modal box shown during
  // start-up, and without an answer waiting the call would not return. The single entry in boxes
  // afterwards proves that the box came once.
  ModalSteps steps({ModalSteps::AnswerMessageBox(boxes)});
  MainWindow& w = CreateWindow();
  EXPECT_EQ(boxes, QStringList{M::tr(M::kWarning) + QStringLiteral(" | ") +
                               M::tr(M::kCannotLoadSuggestions).arg(suggestionsPath)});
  EXPECT_TRUE(w.Suggestions().isEmpty());
  EXPECT_TRUE(w.StatusPanelText(1).startsWith(QStringLiteral("Books: 6")));
  // With no suggestions the command and the link do nothing.
  w.suggestQueryAction->trigger();
  Q_EMIT w.searchLabel->linkActivated(QStringLiteral("Click here for a new search suggestion"));
  EXPECT_TRUE(w.searchEdit->text().isEmpty());
}

TEST_F(MainWindowTest, ADamagedCatalogueGivesOneErrorBoxAndTheWindowOpensWithoutCounts) {
  // Goes through the connection that SetUp opened, so the table is already gone when the window
  // counts the books. The update check is switched on as well, to show that a start-up stopped by
  // the error does not reach the arming of the timer.
  CatalogueDatabase().Execute(QStringLiteral("DROP TABLE Abooks"));
  CheckForUpdates = true;
  MainWindow& w = CreateWindow();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(QStringLiteral("Abooks"))) << errors[0].toStdString();
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.StatusPanelText(1).isEmpty());
  EXPECT_FALSE(w.updateCheckTimer->isActive());
}

// Two records of books whose folders this program would never make (hand-edited).
QByteArray UntrustedRecords() {
  // Both keys, 47 and 52, belong to books of the default catalogue, so the folders are what sets
  // these records apart. The first has the root folder and one file directly under it; the second
  // has a relative folder, some bytes already downloaded and no files.
  return "[Books]\r\nBookCount=2\r\n"
         "[Book0]\r\nAudiobookID=47\r\nFormatID=1\r\nAudiobookTitle=Thesis\r\n"
         "AudiobookURL=https://librivox.org/t/\r\nAudiobookFolder=/\r\nOverallSize=10\r\n"
         "DownloadedBytes=0\r\nFileCount=1\r\n"
         "[Book0_File0]\r\nFileURL=http://127.0.0.1:1/thesis.odt\r\nLocalFile=/thesis.odt\r\n"
         "FileSize=10\r\nItemCount=0\r\n"
         "[Book1]\r\nAudiobookID=52\r\nFormatID=3\r\nAudiobookTitle=Notes\r\n"
         "AudiobookURL=https://librivox.org/n/\r\nAudiobookFolder=Notes/\r\nOverallSize=20\r\n"
         "DownloadedBytes=5\r\nFileCount=0\r\n";
}

// The records as read, one line per book and file, to compare files by meaning.
QStringList RecordLines(const QString& path) {
  QStringList lines;
  for (const UnfinishedBook& book : ReadUnfinishedDownloads(IniFile(path))) {
    // Each arg call fills the lowest-numbered place markers still open, so the calls have to stay
    // in the order of the fields. File lines are indented by two spaces, which keeps them distinct
    // from book lines.
    lines << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                 .arg(book.AudiobookID)
                 .arg(book.FormatID)
                 .arg(book.AudiobookTitle, book.AudiobookURL, book.AudiobookFolder)
                 .arg(book.OverallSize)
                 .arg(book.DownloadedBytes);
    for (const UnfinishedFile& file : book.Files)
      lines << QStringLiteral("  %1 %2 %3").arg(file.FileURL, file.LocalFile).arg(file.FileSize);
  }
  return lines;
}

// Start-up stops on a damaged catalogue before the restore: the exit keeps the records in the
// file for the next start instead of writing "BookCount=0".
TEST_F(MainWindowTest, AStartUpErrorBeforeTheRestoreKeepsTheRecords) {
  // Written before the window exists because start-up is what reads the records.
  TestSandbox::WriteFile(IniFilePath, UntrustedRecords());
  const QStringList before = RecordLines(IniFilePath);
  // Two book lines and one file line make three. Without this check, two empty lists would compare
  // equal at the end and the test would prove nothing.
  ASSERT_EQ(before.size(), 3);
  CatalogueDatabase().Execute(QStringLiteral("DROP TABLE Abooks"));
  CreateWindow();
  ASSERT_EQ(errors.size(), 1);
  // Destroying the window runs the save done at exit, the step that could overwrite the records.
  window.reset();
  EXPECT_EQ(RecordLines(IniFilePath), before);
}

// Records whose folders are not to be trusted are not restored; the user is told once, naming
// each book and why; the records stay in the file, unchanged, after the exit's save.
TEST_F(MainWindowTest, RefusedRecordsAreReportedOnceAndKeptInTheFile) {
  TestSandbox::WriteFile(IniFilePath, UntrustedRecords());
  const QStringList before = RecordLines(IniFilePath);
  CreateWindow();
  EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
  QStringList boxes;
  // The box does not block start-up, since CreateWindow has returned without anything answering
  // it. It is therefore looked for among the visible top-level widgets, and all matches are
  // collected so that a second box would be noticed.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
      boxes << box->windowTitle() + QStringLiteral(" | ") + box->text();
  }
  ASSERT_EQ(boxes.size(), 1);
  for (const char* expected : {"Warning | ", "Thesis: its folder '/'", "Notes: its folder 'Notes/'",
                               "not resumed", "Mervath.ini"})
    EXPECT_TRUE(boxes[0].contains(QString::fromUtf8(expected))) << boxes[0].toStdString();
  window.reset();
  EXPECT_EQ(RecordLines(IniFilePath), before);
  // The first record names a file in the root folder, so its existence would show that the refused
  // download had been started after all.
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/thesis.odt")));
}

// The refused-records box speaks the user's language like every other box: its caption, its
// text and each line go through the translation (here one that brackets every message box text).
TEST_F(MainWindowTest, TheRefusedRecordsBoxIsTranslated) {
  class Bracketing : public QTranslator {
   public:
    QString translate(const char* context, const char* source, const char*, int) const override {
      // A null string tells Qt that this translator has no entry, and the source text is used.
      // Texts outside the message box context, such as menu captions, therefore stay as they are.
      if (qstrcmp(context, "MessageBox") != 0) return {};
      return QLatin1Char('[') + QString::fromUtf8(source) + QLatin1Char(']');
    }
    // A QTranslator with no loaded file counts as empty, and installTranslator returns false for
    // an empty one. Without this override the assertion on the installation would fail.
    bool isEmpty() const override { return false; }
  } translator;
  ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
  TestSandbox::WriteFile(IniFilePath, UntrustedRecords());
  CreateWindow();
  // The box was built during start-up with its texts already translated, so the translator has
  // done its work and is taken out before the checks, any of which may end the test early.
  QCoreApplication::removeTranslator(&translator);
  QMessageBox* shown = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) shown = box;
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->windowTitle(), QStringLiteral("[Warning]"));
  // The line break before the closing bracket belongs to the translated text itself, while the one
  // in front of the book's line below stands outside the brackets and joins the two separately
  // translated pieces.
  EXPECT_TRUE(shown->text().startsWith(
      QStringLiteral("[These unfinished downloads were not resumed. Their records stay in the "
                     "file '%1'.\n]")
          .arg(IniFilePath)))
      << shown->text().toStdString();
  EXPECT_TRUE(shown->text().contains(
      QStringLiteral("\n[Thesis: its folder '/' is not a book folder this program would make.]")))
      << shown->text().toStdString();
}

// Nothing is selected in a new window, so the two commands that act on a book are expected to be
// disabled and the rest enabled. An empty braces entry in the shortcut column stands for no
// shortcut.
TEST_F(MainWindowTest, CommandsCarryTheirCaptionsHintsShortcutsAndStates) {
  MainWindow& w = CreateWindow();
  const struct {
    QAction* action;
    const char* text;
    const char* toolTip;
    const char* statusTip;
    QKeySequence shortcut;
    bool enabled;
  } cases[] = {
      {w.suggestQueryAction,
       "&Suggest Search Query",
       "Suggest a new search query",
       "Suggest a new search query",
       {},
       true},
      {w.openPageAction, "&Open Audiobook Page", "Open Audiobook Page",
       "Open a web page of the selected audiobook", QKeySequence(Qt::CTRL | Qt::Key_O), false},
      {w.downloadAction,
       "&Download Audiobook",
       "Download Audiobook",
       "Download the selected audiobook onto a disk",
       {},
       false},
      {w.settingsAction, "Se&ttings\u2026", "Settings", "Define the program settings", {}, true},
      {w.aboutAction,
       "&About Talewick Pro",
       "About Talewick Pro",
       "Display the program information, version number, and copyright",
       {},
       true},
      {w.listAllAction,
       "&List All Audiobooks",
       "List all available audiobooks",
       "List all available audiobooks",
       {},
       true},
      {w.exitAction, "E&xit", "Quit the application", "Quit the application",
       QKeySequence(Qt::ALT | Qt::Key_X), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.action->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(c.action->toolTip(), QString::fromUtf8(c.toolTip));
    EXPECT_EQ(c.action->statusTip(), QString::fromUtf8(c.statusTip));
    EXPECT_EQ(c.action->shortcut(), c.shortcut);
    EXPECT_EQ(c.action->isEnabled(), c.enabled);
  }
  // The three format actions stay enabled even with no book selected. What gets disabled then is
  // the menus that hold them, which the selection test checks through their menu actions.
  for (QAction* format : {w.downloadMp364Action, w.downloadMp3128Action, w.downloadOggAction}) {
    EXPECT_TRUE(format->isEnabled());
    EXPECT_TRUE(format->statusTip().isEmpty());
  }
  EXPECT_EQ(w.goButton->text(), QStringLiteral("&Go"));
  EXPECT_EQ(w.goButton->toolTip(), QStringLiteral("Search for the specified query"));
  EXPECT_EQ(w.resultsHeader->text(), QStringLiteral("Search Results"));
  EXPECT_FALSE(w.resultList->accessibleName().isEmpty());
  EXPECT_FALSE(w.searchEdit->accessibleName().isEmpty());
}

// Turns a menu into a list that can be compared in one go, with "-" for a separator, so that a
// wrong order, an extra item or a lost gap all show in the same failure text.
QStringList Texts(const QList<QAction*>& actions) {
  QStringList texts;
  for (QAction* action : actions)
    texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
  return texts;
}

TEST_F(MainWindowTest, MenusAndToolbarHoldTheirItemsInOrder) {
  MainWindow& w = CreateWindow();
  EXPECT_EQ(Texts(w.menuBar()->actions()),
            (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&View"),
                         QStringLiteral("&Help")}));
  EXPECT_EQ(Texts(w.m_viewMenu->actions()),
            (QStringList{QStringLiteral("Book &Details"), QStringLiteral("&Downloads")}));
  EXPECT_EQ(
      Texts(w.fileMenu->actions()),
      (QStringList{QStringLiteral("&Open Audiobook Page"), QStringLiteral("&Download Audiobook"),
                   QStringLiteral("Continue &Listening"), QStringLiteral("-"),
                   QStringLiteral("E&xit")}));
  EXPECT_EQ(
      Texts(w.editMenu->actions()),
      (QStringList{QStringLiteral("&Suggest Search Query"), QStringLiteral("&List All Audiobooks"),
                   QStringLiteral("&Update Catalogue\u2026"), QStringLiteral("-"),
                   QStringLiteral("Se&ttings\u2026")}));
  EXPECT_EQ(Texts(w.helpMenu->actions()),
            (QStringList{QStringLiteral("&Corvanti Software Home Page"),
                         QStringLiteral("Tale&wick Pro Home Page"), QStringLiteral("-"),
                         QStringLiteral("&LibriVox"),
                         QStringLiteral("Au&dio Archive at Internet Archive"), QStringLiteral("-"),
                         QStringLiteral("&About Talewick Pro")}));
  EXPECT_EQ(Texts(w.contextMenu->actions()), (QStringList{QStringLiteral("&Open Audiobook Page"),
                                                          QStringLiteral("&Download Audiobook")}));
  const QList<QAction*> formats{w.downloadMp364Action, w.downloadMp3128Action, w.downloadOggAction};
  // The three menus must hold the very same action objects, not copies: a label or an enabled
  // state set once on an action then shows in whichever menu is opened.
  for (QMenu* menu : {w.downloadMenu, w.contextDownloadMenu, w.downloadButtonMenu})
    EXPECT_EQ(menu->actions(), formats);
  // Toolbar: open page, download (with its menu), a gap, settings, about.
  QStringList buttons;
  // The download entry is matched by its button's object name, and the other three by the widget
  // the toolbar made for their actions. A separator is noted as "-" and its widget is left alone.
  for (QAction* action : w.toolBar->actions()) {
    QWidget* widget = w.toolBar->widgetForAction(action);
    buttons.append(action->isSeparator() ? QStringLiteral("-") : widget->objectName());
  }
  EXPECT_EQ(buttons.size(), 5);
  EXPECT_EQ(w.toolBar->widgetForAction(w.openPageAction), w.openPageButton);
  EXPECT_EQ(buttons.at(1), QStringLiteral("downloadButton"));
  EXPECT_EQ(buttons.at(2), QStringLiteral("-"));
  EXPECT_EQ(w.toolBar->widgetForAction(w.settingsAction), w.settingsButton);
  EXPECT_EQ(w.toolBar->widgetForAction(w.aboutAction), w.aboutButton);
  EXPECT_EQ(w.downloadButton->menu(), w.downloadButtonMenu);
}

// The surrounding blanks stay in the box but not in the query. A query of blanks alone counts as a
// search here and empties the list with a count of 0, unlike the mode without instant search,
// where it leaves the old result standing.
TEST_F(MainWindowTest, InstantSearchRunsOnEveryChangeWithTheTrimmedQuery) {
  MainWindow& w = CreateWindow();
  EXPECT_FALSE(w.goButton->isVisible());
  EXPECT_EQ(w.searchEdit->toolTip(),
            QStringLiteral("Type-in here a query to search for free audiobooks"));
  Type(QStringLiteral("  dumas  "));
  EXPECT_EQ(ListedIds(), QList<qint64>{47});
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("1 matches found"));
  // Enter does nothing more while instant search is on.
  QTest::keyClick(w.searchEdit, Qt::Key_Return);
  EXPECT_EQ(ListedIds(), QList<qint64>{47});
  Type(QStringLiteral("   "));
  EXPECT_TRUE(ListedIds().isEmpty());
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("0 matches found"));
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindowTest, WithoutInstantSearchOnlyEnterAndGoSearch) {
  EnableInstantSearch = false;
  MainWindow& w = CreateWindow();
  EXPECT_TRUE(w.goButton->isVisible());
  EXPECT_EQ(w.searchEdit->toolTip(),
            QStringLiteral("Type-in here a query and hit Enter to search for"));
  // QRect::right() is left + width - 1, so adding 1 gives the first pixel after the box and 4 is
  // the gap. A box at 100 with a width of 200 has its right at 299, which puts the button at 304.
  EXPECT_EQ(w.goButton->geometry().left(), w.searchEdit->geometry().right() + 1 + 4);
  // Remembered so that the check after typing shows an untouched status panel and not merely an
  // empty list.
  const QString counts = w.StatusPanelText(1);
  Type(QStringLiteral("storm"));
  EXPECT_TRUE(ListedIds().isEmpty());
  EXPECT_EQ(w.StatusPanelText(1), counts);
  QTest::keyClick(w.searchEdit, Qt::Key_Return);
  EXPECT_EQ(ListedIds(), QList<qint64>{52});
  EXPECT_EQ(w.searchEdit->text(), QStringLiteral("storm"));  // Enter went to the search only
  Type(QStringLiteral("monte OR gilded"));
  QTest::mouseClick(w.goButton, Qt::LeftButton);
  EXPECT_EQ(ListedIds(), (QList<qint64>{47, 60}));
  // A blank query changes nothing.
  Type(QStringLiteral("  "));
  // Key_Enter is the key on the number pad, Key_Return the main one used above, so both ways of
  // starting a search are exercised.
  QTest::keyClick(w.searchEdit, Qt::Key_Enter);
  EXPECT_EQ(ListedIds(), (QList<qint64>{47, 60}));
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("2 matches found"));
}

TEST_F(MainWindowTest, AMalformedQueryShowsTheCatalogueErrorAndLeavesTheListEmpty) {
  MainWindow& w = CreateWindow();
  Type(QStringLiteral("three"));
  ASSERT_EQ(ListedIds(), QList<qint64>{75});
  errors.clear();
  // While typing, a query that is not whole yet shows its error in place of the match count,
  // not in a box per keystroke.
  QTest::keyClick(w.searchEdit, Qt::Key_Home);
  // The quote in front turns the query into "three with no closing quote, a phrase the search
  // cannot parse. The former result must go, since it no longer belongs to the text in the box.
  QTest::keyClick(w.searchEdit, '"');
  EXPECT_TRUE(errors.isEmpty());
  EXPECT_TRUE(ListedIds().isEmpty());
  EXPECT_TRUE(w.StatusPanelText(1).startsWith(QStringLiteral("Could not retrieve data")))
      << w.StatusPanelText(1).toStdString();
  QTest::keyClick(w.searchEdit, Qt::Key_End);
  // Four more keystrokes, each leaving the quote open, so four more failing searches run and still
  // none of them may open a box.
  QTest::keyClicks(w.searchEdit, QStringLiteral(" men"));
  EXPECT_TRUE(errors.isEmpty());
  // Enter shows it in the box, as a search without instant search does.
  QTest::keyClick(w.searchEdit, Qt::Key_Return);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Could not retrieve data")))
      << errors[0].toStdString();
  EXPECT_EQ(w.searchEdit->text(), QStringLiteral("\"three men"));
  // The closing quote makes it valid: the count comes back.
  QTest::keyClicks(w.searchEdit, QStringLiteral("\""));
  EXPECT_EQ(ListedIds(), QList<qint64>{75});
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("1 matches found"));
  QTest::keyClick(w.searchEdit, Qt::Key_Return);  // a valid query: Enter does nothing more
  EXPECT_EQ(errors.size(), 1);
  Type(QStringLiteral("OR"));
  EXPECT_TRUE(ListedIds().isEmpty());

  // Without instant search every Enter on it shows the box.
  EnableInstantSearch = false;
  // The preference was changed directly and not through the settings dialog, so the handler for
  // the search bar is called by hand.
  w.onSearchBarResized();
  Type(QStringLiteral("\"three"));
  QTest::keyClick(w.searchEdit, Qt::Key_Return);
  // One error was there already. Typing the open quote adds none now that typing starts no search,
  // and the single Enter adds the second.
  EXPECT_EQ(errors.size(), 2);
}

// A search of hundreds of books draws its first screenful at once and appends the rest on the
// next turn of the event loop; a newer search drops the rest of the older one.
TEST_F(MainWindowTest, ALargeSearchShowsItsFirstScreenfulAtOnceAndTheRestAfter) {
  QList<QByteArray> lines;
  // The keys run from 1000 to 1449 and each title carries the number i, so key and title differ by
  // 1000: book 1044 is "Lighthouse Tale 44".
  for (int i = 0; i < 450; ++i) {
    lines.append(
        CatalogueSourceLine({1000 + i,
                             QStringLiteral("Lighthouse Tale %1").arg(i),
                             QStringLiteral("English"),
                             {{QStringLiteral("Ann"), QStringLiteral("Keeper")}},
                             QStringLiteral("https://librivox.org/lighthouse-tale-%1/").arg(i),
                             QStringLiteral("lighthouse_%1").arg(i),
                             {}}));
  }
  // Swaps the default catalogue that SetUp opened for the large one. The old one is closed first,
  // and both steps precede the window, which counts the books as it starts.
  CloseCatalogueDatabase();
  OpenCatalogueDatabase(BuildCatalogueFixture(sandbox.Path(QStringLiteral("large")), lines));
  MainWindow& w = CreateWindow();
  const QString counts = w.StatusPanelText(1);
  // A single change of text starts a single search, and no events are processed before the next
  // line, so the count there is that of the first part alone.
  w.searchEdit->setText(QStringLiteral("lightho"));
  EXPECT_EQ(w.SearchResults().Count(), int(kFirstScreenfulRows));
  EXPECT_EQ(w.StatusPanelText(1), counts);  // the count comes with the whole list
  EXPECT_TRUE(WaitWithEvents([&] { return w.SearchResults().Count() == 450; }, 10000));
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("450 matches found"));
  const QList<qint64> ids = ListedIds();
  // Ascending keys together with 450 distinct values show that no book was lost, doubled or
  // misplaced where the second part joins the first.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(QSet<qint64>(ids.begin(), ids.end()).size(), 450);

  // A narrower search typed before the rest arrives keeps only its own books.
  w.searchEdit->setText(QStringLiteral("tale"));
  Type(QStringLiteral("tale 44"));
  // Gives a remainder left over from the older search two turns in which it could still be
  // appended and spoil the list.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  // The last word matches as a prefix of a word: 44 finds number 44 itself and 440 to 449, which
  // makes 1 + 10 = 11 books. Number 144 is not found, because 44 is not at its start.
  EXPECT_EQ(ListedIds(),
            (QList<qint64>{1044, 1440, 1441, 1442, 1443, 1444, 1445, 1446, 1447, 1448, 1449}));
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("11 matches found"));
}

TEST_F(MainWindowTest, ListAllShowsEveryBookInKeyOrderAndLeavesTheSearchBoxAlone) {
  MainWindow& w = CreateWindow();
  Type(QStringLiteral("storm"));
  w.listAllAction->trigger();
  // The typed query had left a single book in the list, so all six in key order show that the
  // command replaces the result without reading the search box.
  EXPECT_EQ(ListedIds(), (QList<qint64>{47, 52, 60, 61, 75, 80}));
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("6 matches found"));
  EXPECT_EQ(w.searchEdit->text(), QStringLiteral("storm"));
  const QModelIndex first = w.SearchResults().index(0);
  EXPECT_EQ(w.resultList->model()->data(first).toString(), DefaultCatalogueBooks()[0].Title);
}

TEST_F(MainWindowTest, SelectingOneRowEnablesExactlyTheTwoBookCommands) {
  MainWindow& w = CreateWindow();
  w.listAllAction->trigger();
  EXPECT_FALSE(w.openPageAction->isEnabled());
  EXPECT_FALSE(w.downloadButton->isEnabled());
  SelectBook(60);
  for (QAction* action : {w.openPageAction, w.downloadAction, w.downloadMenu->menuAction(),
                          w.contextDownloadMenu->menuAction()})
    EXPECT_TRUE(action->isEnabled());
  EXPECT_TRUE(w.downloadButton->isEnabled());
  EXPECT_TRUE(w.openPageButton->isEnabled());
  // A new search empties the selection.
  Type(QStringLiteral("gilded"));
  EXPECT_FALSE(w.openPageAction->isEnabled());
  EXPECT_FALSE(w.downloadAction->isEnabled());
  EXPECT_FALSE(w.downloadMenu->menuAction()->isEnabled());
  EXPECT_FALSE(w.downloadButton->isEnabled());
}

TEST_F(MainWindowTest, ARightClickSelectsTheRowUnderThePointer) {
  MainWindow& w = CreateWindow();
  w.listAllAction->trigger();
  const QRect row = w.resultList->visualRect(w.SearchResults().index(3));
  // visualRect works in the coordinates of the viewport, so the click goes there and not to the
  // list widget. The position passed along is the middle of the fourth row.
  QTest::mouseClick(w.resultList->viewport(), Qt::RightButton, {}, row.center());
  EXPECT_EQ(w.resultList->selectionModel()->selectedRows().value(0).row(), 3);
  EXPECT_TRUE(w.openPageAction->isEnabled());
  EXPECT_EQ(w.resultList->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(MainWindowTest, OpenAudiobookPageHandsTheRowsAddressToTheDesktop) {
  UrlRecorder pages;
  MainWindow& w = CreateWindow();
  w.listAllAction->trigger();
  QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_O));  // disabled: nothing
  SelectBook(75);
  w.openPageAction->trigger();
  SelectBook(80);  // no address: nothing, no message
  w.openPageAction->trigger();
  // Index 4 is the fifth book of the fixture, key 75, in the order 47, 52, 60, 61, 75, 80. One
  // entry in the recorder means that neither the shortcut before the selection nor the book
  // without an address handed anything over.
  EXPECT_EQ(pages.Urls(), QStringList{DefaultCatalogueBooks()[4].URL});
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindowTest, OnlyWebAddressesFromTheCatalogueAreOpened) {
  UrlRecorder pages;
  // The recorder is told to take these schemes too, so that an address let through would appear in
  // its list instead of being handed to the desktop.
  pages.Catch(QStringLiteral("file"));
  pages.Catch(QStringLiteral("mailto"));
  MainWindow& w = CreateWindow();
  for (const char* address : {"file:///etc/passwd", "mailto:someone@example.org", "/usr/bin/xterm",
                              "https://librivox.org/ok/"}) {
    CatalogueDatabase().Execute(
        QStringLiteral("UPDATE Abooks SET AbookURL = '%1' WHERE AbookID = 75")
            .arg(QString::fromUtf8(address)));
    // The rows hold what was read when they were listed. Listing again after the update brings the
    // changed address into the model; it also clears the selection, so the book is selected anew
    // each time.
    w.listAllAction->trigger();
    SelectBook(75);
    w.openPageAction->trigger();
  }
  EXPECT_EQ(pages.Urls(), QStringList{QStringLiteral("https://librivox.org/ok/")});
}

TEST_F(MainWindowTest, DoubleClickRunsTheCommandThePreferenceNames) {
  UrlRecorder pages;
  MainWindow& w = CreateWindow();
  // The format commands are watched, not run: downloading is tested with the download manager.
  QList<QAction*> formats{w.downloadMp364Action, w.downloadMp3128Action, w.downloadOggAction};
  // Cutting the connections to the window leaves the actions themselves working: a double-click
  // still triggers them and the spies count it, but no download starts.
  for (QAction* format : formats) format->disconnect(&w);
  w.listAllAction->trigger();
  const QRect row = w.resultList->visualRect(w.SearchResults().index(4));  // book 75
  QTest::mouseClick(w.resultList->viewport(), Qt::LeftButton, {}, row.center());
  // 0 opens the page and 1 to 3 run the format at index action - 1, so 2 triggers the 128 kbps
  // action and no other. 4 does neither, which the zero counts confirm.
  for (int action = 0; action <= 4; ++action) {
    SCOPED_TRACE(action);
    DoubleClickListItemAction = action;
    pages.Opened.clear();
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QAction* format : formats)
      spies.push_back(std::make_unique<QSignalSpy>(format, &QAction::triggered));
    QTest::mouseDClick(w.resultList->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(pages.Urls().size(), action == 0 ? 1 : 0);
    for (int format = 0; format < 3; ++format)
      EXPECT_EQ(spies[format]->count(), action == format + 1 ? 1 : 0) << format;
  }
  EXPECT_EQ(w.resultList->selectionModel()->selectedRows().value(0).row(), 4);
}

TEST_F(MainWindowTest, FormatMenusShowTheBooksSizesEachTimeTheyOpen) {
  // The fixture's sizes: Monte Cristo's 64 kbps files 2,000,000 + 3,000,000 (the first one's
  // size unknown), 128 kbps 2,000,000 + 4,000,000 + 6,000,000, Ogg 6,000,021 bytes in all;
  // Three Men's 300,000 + 250,000, 600,000 and 300,007; the short stories have no files.
  struct Labels {
    qint64 Id;
    const char* Mp3Low;
    const char* Mp3High;
    const char* Ogg;
  };
  // Sizes are divided by 1024 or 1,048,576 and cut, not rounded, to three digits. 5,000,000 bytes
  // are 4.768 MB and show as 4.76; 600,000 bytes are 585.9 KB and show as 585.
  const Labels books[] = {
      {47, "&1 MP3 @ 64 kbps, 4.76 MB", "&2 MP3 @ 128 kbps, 11.4 MB", "&3 Ogg Vorbis, 5.72 MB"},
      {75, "&1 MP3 @ 64 kbps, 537 KB", "&2 MP3 @ 128 kbps, 585 KB", "&3 Ogg Vorbis, 292 KB"},
      {61, "&1 MP3 @ 64 kbps, 0 bytes", "&2 MP3 @ 128 kbps, 0 bytes", "&3 Ogg Vorbis, 0 bytes"},
  };
  MainWindow& w = CreateWindow();
  w.listAllAction->trigger();
  for (const Labels& book : books) {
    SelectBook(book.Id);
    for (QMenu* menu : {w.downloadMenu, w.contextDownloadMenu, w.downloadButtonMenu}) {
      // The menus share this action, so the text set for the menu before would still be there and
      // pass. Blanking it makes every opening prove that it writes the label again.
      w.downloadMp364Action->setText(QString());
      menu->popup(w.mapToGlobal(QPoint(10, 10)));
      EXPECT_EQ(w.downloadMp364Action->text(), QString::fromUtf8(book.Mp3Low)) << book.Id;
      EXPECT_EQ(w.downloadMp3128Action->text(), QString::fromUtf8(book.Mp3High)) << book.Id;
      EXPECT_EQ(w.downloadOggAction->text(), QString::fromUtf8(book.Ogg)) << book.Id;
      menu->hide();
    }
  }
}

// A catalogue whose files cannot be read: opening a format menu shows no box from inside the
// menu's show handler (Qt crashes when the menu is closed under it); the formats are greyed out
// in that menu, and the error comes once the menu has closed.
TEST_F(MainWindowTest, AFailingFormatMenuShowsItsErrorOnlyAfterItHasClosed) {
  MainWindow& w = CreateWindow();
  w.listAllAction->trigger();
  SelectBook(47);
  // The books are already listed, so only the later query for the files' sizes fails.
  CatalogueDatabase().Execute(QStringLiteral("ALTER TABLE Files RENAME TO Gone"));
  bool openingMenu = false;
  // Counts errors that arrive inside popup() or while a popup is still open. Either case means
  // that a box would have appeared on top of the open menu.
  int shownWhileOpening = 0;
  SetErrorDisplaySink([&](QWidget*, const QString& text) {
    if (openingMenu || QApplication::activePopupWidget() != nullptr) ++shownWhileOpening;
    errors.append(text);
  });
  int opened = 0;
  for (QMenu* menu : {w.downloadMenu, w.contextDownloadMenu, w.downloadButtonMenu}) {
    openingMenu = true;
    menu->popup(w.mapToGlobal(QPoint(10, 10)));
    openingMenu = false;
    ++opened;
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(w.downloadMp364Action->isEnabled());
    EXPECT_FALSE(w.downloadOggAction->isEnabled());
    // A timer started now expires after the window's own look at the open menu (it looks every
    // 50 ms until no menu is open), and timers fire in the order they expire.
    bool looked = false;
    QTimer::singleShot(120, [&looked] { looked = true; });
    ASSERT_TRUE(QTest::qWaitFor([&looked] { return looked; }, 10000));
    // Each menu adds one error after it closes, so while the first is open there must be none,
    // while the second is open one, and while the third is open two.
    EXPECT_EQ(errors.size(), opened - 1) << "an error box while the menu is open";
    menu->hide();
    // The actions are shared, so a disabled state left behind would carry over into the other
    // menus.
    EXPECT_TRUE(w.downloadMp364Action->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return errors.size() == opened; }, 2000));
  }
  EXPECT_EQ(shownWhileOpening, 0);
  for (const QString& error : std::as_const(errors))
    EXPECT_TRUE(error.contains(QStringLiteral("Files"))) << error.toStdString();
}

TEST_F(MainWindowTest, TheDownloadButtonsFacePopsTheFormatMenuUpAtThePointer) {
  MainWindow& w = CreateWindow();
  w.listAllAction->trigger();
  SelectBook(52);
  const QPoint pointer = w.downloadButton->mapToGlobal(QPoint(5, 5));
  // The menu opens at the system's pointer, which a simulated click does not move, so the pointer
  // is placed on the same spot first. 500,000 bytes divided by 1024 are 488.28, hence the 488 KB
  // expected below.
  QCursor::setPos(pointer);
  QTest::mouseClick(w.downloadButton, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(w.downloadButtonMenu->isVisible());
  EXPECT_EQ(w.downloadButtonMenu->pos(), QCursor::pos());
  // Der kleine Häwelmann: one 64 kbps file of 500,000 bytes.
  EXPECT_EQ(w.downloadMp364Action->text(), QStringLiteral("&1 MP3 @ 64 kbps, 488 KB"));
  w.downloadButtonMenu->hide();
}

TEST_F(MainWindowTest, TheHintPanelIsTheStatusBarLess180Pixels) {
  MainWindow& w = CreateWindow();
  for (const QSize& size : {QSize(640, 400), QSize(1000, 600), QSize(420, 300)}) {
    w.resize(size);
    // Lets the resize and the layout events be handled before the widths are read. With 640 pixels
    // inside the status bar, the first panel gets 460 and the second keeps its 180.
    QTest::qWait(20);
    const int width = w.mainStatusBar->contentsRect().width();
    EXPECT_EQ(w.StatusPanelWidth(0), width - 180) << size.width();
    EXPECT_EQ(w.StatusPanelWidth(1), 180) << size.width();
  }
}

TEST_F(MainWindowTest, SuggestionsGoIntoTheSearchBoxAndSearchAtOnce) {
  // The file's single line has blanks on both sides. They are kept in the suggestion, the line
  // ending is not, and the search trims the query, so the book is still found.
  TestSandbox::WriteFile(suggestionsPath, "  Dumas  \r\n");
  MainWindow& w = CreateWindow();
  w.suggestQueryAction->trigger();
  EXPECT_EQ(w.searchEdit->text(), QStringLiteral("  Dumas  "));
  EXPECT_EQ(ListedIds(), QList<qint64>{47});
  // The same suggestion again changes nothing: no search runs.
  w.listAllAction->trigger();
  Q_EMIT w.searchLabel->linkActivated(QStringLiteral("Click here for a new search suggestion"));
  EXPECT_EQ(ListedIds().size(), 6);
}

TEST_F(MainWindowTest, HelpLinksOpenTheirPagesAndExitClosesTheWindow) {
  UrlRecorder pages;
  MainWindow& w = CreateWindow();
  for (QAction* link : {w.companyHomePageAction, w.programHomePageAction, w.libriVoxAction,
                        w.internetArchiveAction})
    link->trigger();
  EXPECT_EQ(pages.Urls(), (QStringList{MakerHomePageAddress(), ProgramHomePageAddress(),
                                       LibriVoxHomePageAddress(), InternetArchiveAudioAddress()}));
  EXPECT_TRUE(pages.Urls()[1].endsWith(QStringLiteral("/products/talewick-pro/")));
  EXPECT_TRUE(pages.Urls()[3].endsWith(QStringLiteral("/details/audio/")));
  // The spy is attached before the action runs, and its count of one shows that closing is
  // announced once and not repeated on the way out.
  QSignalSpy closed(&w, &MainWindow::Closed);
  w.exitAction->trigger();
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(MainWindowTest, SwitchingInstantSearchInTheSettingsShowsOrHidesGoAtOnce) {
  MainWindow& w = CreateWindow();
  Type(QStringLiteral("storm"));
  const auto toggle = [](QWidget* modal) {
    auto* settings = qobject_cast<SettingsDialog*>(modal);
    ASSERT_NE(settings, nullptr);
    settings->instantSearchCheck->toggle();
    QTest::mouseClick(settings->okButton, Qt::LeftButton);
  };
  // One step for each opening of the dialog, queued beforehand because triggering the settings
  // action blocks until the dialog is closed. The first turns instant search off and the second
  // turns it on again.
  ModalSteps steps({toggle, toggle});
  w.settingsAction->trigger();
  EXPECT_TRUE(w.goButton->isVisible());
  EXPECT_EQ(w.searchEdit->toolTip(),
            QStringLiteral("Type-in here a query and hit Enter to search for"));
  w.settingsAction->trigger();
  EXPECT_FALSE(w.goButton->isVisible());
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("1 matches found"));  // no search ran
  EXPECT_TRUE(steps.Done());
}

TEST_F(MainWindowTest, ARequestToQuitClosesTheMainWindowAsExitDoes) {
  MainWindow& w = CreateWindow();
  QSignalSpy closed(&w, &MainWindow::Closed);
  QEvent quit(QEvent::Quit);  // what the session manager's logout sends
  // The event goes to the application object and not to the window, and still has to end in the
  // window's ordinary close, announced once.
  QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(MainWindowTest, ASecondStartLeavesAMinimisedWindowMinimised) {
  MainWindow& w = CreateWindow();
  w.onNewInstanceStarted();
  EXPECT_TRUE(w.isVisible());
  w.showMinimized();
  w.onNewInstanceStarted();
  EXPECT_TRUE(w.isMinimized());
}

TEST_F(MainWindowTest, TheAboutBoxIsFreshEachTimeAndItsLinkTurnsRedUnderThePointer) {
  UrlRecorder pages;
  MainWindow& w = CreateWindow();
  QStringList seen;
  // Run inside each modal About box. Enter and leave events are sent by hand, as no real pointer
  // moves over the label. The blue and red expected here are the link colours under a light
  // palette.
  const auto check = [&seen](QWidget* modal) {
    auto* about = qobject_cast<AboutDialog*>(modal);
    ASSERT_NE(about, nullptr);
    seen.append(about->windowTitle() + QStringLiteral(" | ") + about->programNameLabel->text());
    const auto colour = [about] {
      return about->webSiteLabel->palette().color(QPalette::WindowText);
    };
    EXPECT_EQ(colour(), QColor(Qt::blue));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(about->webSiteLabel, &enter);
    EXPECT_EQ(colour(), QColor(Qt::red));
    QTest::mouseClick(about->webSiteLabel, Qt::LeftButton);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(colour(), QColor(Qt::red));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(about->webSiteLabel, &leave);
    EXPECT_EQ(colour(), QColor(Qt::blue));
    // The box is closed with the link still red. If the same dialog were shown a second time, its
    // link would start out red and the first colour check would fail.
    QEvent enterAgain(QEvent::Enter);
    QApplication::sendEvent(about->webSiteLabel, &enterAgain);
    QTest::mouseClick(about->okButton, Qt::LeftButton);
  };
  ModalSteps steps({check, check});
  w.aboutAction->trigger();
  w.aboutAction->trigger();
  EXPECT_TRUE(steps.Done());
  const QString line = QStringLiteral("About Talewick Pro | Talewick Pro v1.4.4.71");
  EXPECT_EQ(seen, (QStringList{line, line}));
  EXPECT_EQ(pages.Urls(), (QStringList{MakerHomePageAddress(), MakerHomePageAddress()}));
}

TEST_F(MainWindowTest, TheResultListAndTheSearchBoxWorkFromTheKeyboard) {
  UrlRecorder pages;
  MainWindow& w = CreateWindow();
  // A widget reports hasFocus only while its window is the active one, so the focus checks below
  // need the window active first.
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.searchEdit->setFocus();
  QTest::keyClick(w.searchEdit, Qt::Key_Down);  // no rows: stays
  EXPECT_TRUE(w.searchEdit->hasFocus());
  QTest::keyClicks(w.searchEdit, QStringLiteral("the"));
  // Two rows are needed because the test moves down a second time, from the first row to the next.
  ASSERT_GE(w.SearchResults().Count(), 2);
  // Down moves into the list, onto the first row.
  QTest::keyClick(w.searchEdit, Qt::Key_Down);
  EXPECT_TRUE(w.resultList->hasFocus());
  EXPECT_EQ(w.resultList->currentIndex().row(), 0);
  EXPECT_TRUE(w.openPageAction->isEnabled());
  QTest::keyClick(w.resultList, Qt::Key_Down);
  EXPECT_EQ(w.resultList->currentIndex().row(), 1);
  // Enter on the selected row does what a double-click does (here: open its page).
  DoubleClickListItemAction = 0;
  QTest::keyClick(w.resultList, Qt::Key_Return);
  EXPECT_EQ(pages.Urls(), QStringList{w.SearchResults().Row(1)->URL});
  // Shift+F10 opens the context menu at the row.
  QTest::keyClick(w.resultList, Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.contextMenu->isVisible(); }, 5000));
  const QRect row = w.resultList->visualRect(w.resultList->currentIndex());
  // The row's rectangle is in viewport coordinates and the menu's position in screen coordinates,
  // hence the mapping. Opened from the keyboard, the menu hangs at the row's lower left corner,
  // wherever the pointer is.
  EXPECT_EQ(w.contextMenu->pos(), w.resultList->viewport()->mapToGlobal(row.bottomLeft()));
  // An open menu takes the keyboard, so it is closed before the shortcut for quitting is pressed.
  w.contextMenu->close();
  // Ctrl+Q quits as well as Alt+X.
  EXPECT_EQ(w.exitAction->shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::ALT | Qt::Key_X),
                                                            QKeySequence(Qt::CTRL | Qt::Key_Q)}));
  QSignalSpy closed(&w, &MainWindow::Closed);
  QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindowTest, AHandOffThatNoProgramTakesShowsTheAddressToCopy) {
  MainWindow& w = CreateWindow();
  // No recorder, and an xdg-open first on PATH that finds no program, as on a system without a
  // browser: the hand-off fails once it has run.
  const QString bin = sandbox.Path(QStringLiteral("bin"));
  TestSandbox::WriteFile(bin + QStringLiteral("/xdg-open"),
                         "#!/bin/sh\necho 'xdg-open: no method available' >&2\nexit 3\n");
  // The script must be executable to be run as a program.
  QFile::setPermissions(bin + QStringLiteral("/xdg-open"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray oldPath = qgetenv("PATH");
  // The script's folder goes in front so that it is found before any xdg-open of the system, while
  // the old entries stay so that the shell's other programs are still found.
  qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);
  w.libriVoxAction->trigger();
  const auto box = [&w] { return w.findChild<QMessageBox*>(QStringLiteral("HandOffFailedBox")); };
  // The failure is known only after the script has run and returned its exit code, so the box
  // cannot be there right after the trigger. It is looked up by object name among the window's
  // children.
  const bool shown = WaitWithEvents([&] { return box() != nullptr; }, 20000);
  // Restored before the assertion, since a failing one leaves the test at once and the changed
  // PATH would stay in force for the tests that follow.
  qputenv("PATH", oldPath);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(box()->isVisible());
  EXPECT_EQ(box()->text(), M::tr(M::kNoProgramForPage).arg(LibriVoxHomePageAddress()));
  EXPECT_TRUE(box()->textInteractionFlags() & Qt::TextSelectableByKeyboard);
  box()->close();
}

TEST_F(MainWindowTest, TheWindowsPlaceAndSizeAreKeptBetweenRuns) {
  MainWindow& first = CreateWindow();
  first.setGeometry(QRect(60, 70, 640, 410));
  // Read back instead of reusing the rectangle asked for, so the comparison is with what the
  // window really got.
  const QRect geometry = first.geometry();
  window.reset();  // saves, with the unfinished downloads
  EXPECT_FALSE(IniFile(IniFilePath)
                   .ReadString(QStringLiteral("MainWindow"), QStringLiteral("Geometry"), {})
                   .isEmpty());
  MainWindow& second = CreateWindow();
  EXPECT_EQ(second.geometry(), geometry);

  // A damaged entry is ignored: the window keeps its designed size.
  window.reset();
  // Opened after the window has gone, so that the window's own save cannot overwrite the damaged
  // entry written here.
  IniFile ini(IniFilePath);
  ini.WriteString(QStringLiteral("MainWindow"), QStringLiteral("Geometry"), QStringLiteral("%%%"));
  ASSERT_TRUE(ini.Save());
  // Constructed directly, with neither StartUp nor show, so the size read is the one the window is
  // built with.
  window = std::make_unique<MainWindow>();
  EXPECT_EQ(window->size(), QSize(800, 520));
}

}  // namespace
