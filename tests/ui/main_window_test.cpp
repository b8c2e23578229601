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
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <memory>

#include "app/application.h"
#include "app/common_helpers.h"
#include "app/ini_file.h"
#include "app/preferences.h"
#include "catalogue/catalogue_database.h"
#include "download/unfinished_downloads.h"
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

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data-file lookup finds the catalogue in the current folder, which is the sandbox.
    BuildCatalogueFixture(sandbox.Root());
    modules.Initialise();
    EnableInstantSearch = true;
    CheckForUpdates = false;
    DoubleClickListItemAction = 0;
    SetErrorDisplaySink([this](QWidget*, const QString& text) { errors.append(text); });
    suggestionsPath = sandbox.Path(QStringLiteral("program/search_suggestions.txt"));
    TestSandbox::WriteFile(suggestionsPath, "Dumas\nstorm\n");
  }

  void TearDown() override {
    window.reset();
    modules.Shutdown();
    SetErrorDisplaySink({});
  }

  TfmMain& CreateWindow() {
    window = std::make_unique<TfmMain>();
    window->SearchSuggestionsFileCandidates = QStringList{suggestionsPath};
    window->FormCreate();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return *window;
  }

  void Type(const QString& text) {
    window->edSearchQuery->clear();
    QTest::keyClicks(window->edSearchQuery, text);
  }

  QList<qint64> ListedIds() const {
    QList<qint64> ids;
    for (int row = 0; row < window->SearchResults().Count(); ++row)
      ids.append(window->SearchResults().Row(row)->AbookID);
    return ids;
  }

  void SelectBook(qint64 id) {
    for (int row = 0; row < window->SearchResults().Count(); ++row) {
      if (window->SearchResults().Row(row)->AbookID == id) {
        window->vstSearchResults->setCurrentIndex(window->SearchResults().index(row));
        return;
      }
    }
    ADD_FAILURE() << "book " << id << " is not listed";
  }

  TestSandbox sandbox;
  ApplicationModules modules;
  QString suggestionsPath;
  QStringList errors;
  std::unique_ptr<TfmMain> window;
};

TEST_F(MainWindowTest, StartUpShowsTheCatalogueCountsAndLoadsTheSuggestions) {
  TfmMain& w = CreateWindow();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Talewick Pro v1.4 by Corvanti"));
  EXPECT_EQ(w.StatusPanelText(1),
            QStringLiteral("Books: 6  Files: %1").arg(kDefaultCatalogueFileCount));
  EXPECT_EQ(w.Suggestions(), (QStringList{QStringLiteral("Dumas"), QStringLiteral("storm")}));
  EXPECT_EQ(w.SearchResults().Count(), 0);
  EXPECT_FALSE(w.tmrCheckForUpdates->isActive());
  EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(MainWindowTest, TheUpdateTimerIsArmedOnceWhenChecksAreOn) {
  CheckForUpdates = true;
  TfmMain& w = CreateWindow();
  EXPECT_TRUE(w.tmrCheckForUpdates->isActive());
  EXPECT_EQ(w.tmrCheckForUpdates->interval(), 7000);
  w.tmrCheckForUpdates->stop();
}

TEST_F(MainWindowTest, AMissingSuggestionsFileWarnsOnceAndStartUpGoesOn) {
  suggestionsPath = sandbox.Path(QStringLiteral("nowhere/search_suggestions.txt"));
  QStringList boxes;
  ModalSteps steps({ModalSteps::AnswerMessageBox(boxes)});
  TfmMain& w = CreateWindow();
  EXPECT_EQ(boxes, QStringList{M::tr(M::kWarning) + QStringLiteral(" | ") +
                               M::tr(M::kCannotLoadSuggestions).arg(suggestionsPath)});
  EXPECT_TRUE(w.Suggestions().isEmpty());
  EXPECT_TRUE(w.StatusPanelText(1).startsWith(QStringLiteral("Books: 6")));
  // With no suggestions the command and the link do nothing.
  w.actSuggestSearchQuery->trigger();
  Q_EMIT w.htmlaSearchQuery->linkActivated(
      QStringLiteral("Click here for a new search suggestion"));
  EXPECT_TRUE(w.edSearchQuery->text().isEmpty());
}

TEST_F(MainWindowTest, ADamagedCatalogueGivesOneErrorBoxAndTheWindowOpensWithoutCounts) {
  CatalogueDatabase().Execute(QStringLiteral("DROP TABLE Abooks"));
  CheckForUpdates = true;
  TfmMain& w = CreateWindow();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(QStringLiteral("Abooks"))) << errors[0].toStdString();
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.StatusPanelText(1).isEmpty());
  EXPECT_FALSE(w.tmrCheckForUpdates->isActive());
}

// Two records of books whose folders this program would never make (hand-edited).
QByteArray UntrustedRecords() {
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
  TestSandbox::WriteFile(IniFilePath, UntrustedRecords());
  const QStringList before = RecordLines(IniFilePath);
  ASSERT_EQ(before.size(), 3);
  CatalogueDatabase().Execute(QStringLiteral("DROP TABLE Abooks"));
  CreateWindow();
  ASSERT_EQ(errors.size(), 1);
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
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/thesis.odt")));
}

TEST_F(MainWindowTest, CommandsCarryTheirCaptionsHintsShortcutsAndStates) {
  TfmMain& w = CreateWindow();
  const struct {
    QAction* action;
    const char* text;
    const char* toolTip;
    const char* statusTip;
    QKeySequence shortcut;
    bool enabled;
  } cases[] = {
      {w.actSuggestSearchQuery,
       "&Suggest Search Query",
       "Suggest a new search query",
       "Suggest a new search query",
       {},
       true},
      {w.actOpenAudiobookPage, "&Open Audiobook Page", "Open Audiobook Page",
       "Open a web page of the selected audiobook", QKeySequence(Qt::CTRL | Qt::Key_O), false},
      {w.actDownloadAudiobook,
       "&Download Audiobook",
       "Download Audiobook",
       "Download the selected audiobook onto a disk",
       {},
       false},
      {w.actSettings, "Se&ttings\u2026", "Settings", "Define the program settings", {}, true},
      {w.actAbout,
       "&About Talewick Pro",
       "About Talewick Pro",
       "Display the program information, version number, and copyright",
       {},
       true},
      {w.actListAllAudiobooks,
       "&List All Audiobooks",
       "List all available audiobooks",
       "List all available audiobooks",
       {},
       true},
      {w.miExit, "E&xit", "Quit the application", "Quit the application",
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
  for (QAction* format : {w.actDloadMP364, w.actDloadMP3128, w.actDloadOGG}) {
    EXPECT_TRUE(format->isEnabled());
    EXPECT_TRUE(format->statusTip().isEmpty());
  }
  EXPECT_EQ(w.psbtGo->text(), QStringLiteral("&Go"));
  EXPECT_EQ(w.psbtGo->toolTip(), QStringLiteral("Search for the specified query"));
  EXPECT_EQ(w.pnSearchResultsHeader->text(), QStringLiteral("Search Results"));
  EXPECT_FALSE(w.vstSearchResults->accessibleName().isEmpty());
  EXPECT_FALSE(w.edSearchQuery->accessibleName().isEmpty());
}

QStringList Texts(const QList<QAction*>& actions) {
  QStringList texts;
  for (QAction* action : actions)
    texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
  return texts;
}

TEST_F(MainWindowTest, MenusAndToolbarHoldTheirItemsInOrder) {
  TfmMain& w = CreateWindow();
  EXPECT_EQ(
      Texts(w.menuBar()->actions()),
      (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&Help")}));
  EXPECT_EQ(
      Texts(w.miFile->actions()),
      (QStringList{QStringLiteral("&Open Audiobook Page"), QStringLiteral("&Download Audiobook"),
                   QStringLiteral("-"), QStringLiteral("E&xit")}));
  EXPECT_EQ(
      Texts(w.miEdit->actions()),
      (QStringList{QStringLiteral("&Suggest Search Query"), QStringLiteral("&List All Audiobooks"),
                   QStringLiteral("&Update Catalogue\u2026"), QStringLiteral("-"),
                   QStringLiteral("Se&ttings\u2026")}));
  EXPECT_EQ(Texts(w.miHelp->actions()),
            (QStringList{QStringLiteral("&Corvanti Software Home Page"),
                         QStringLiteral("Tale&wick Pro Home Page"), QStringLiteral("-"),
                         QStringLiteral("&LibriVox"),
                         QStringLiteral("Au&dio Archive at Internet Archive"), QStringLiteral("-"),
                         QStringLiteral("&About Talewick Pro")}));
  EXPECT_EQ(Texts(w.pmMain->actions()), (QStringList{QStringLiteral("&Open Audiobook Page"),
                                                     QStringLiteral("&Download Audiobook")}));
  const QList<QAction*> formats{w.actDloadMP364, w.actDloadMP3128, w.actDloadOGG};
  for (QMenu* menu : {w.miDownloadAudiobook, w.pmiDownloadAudiobook, w.ddmDownloadAudiobook})
    EXPECT_EQ(menu->actions(), formats);
  // Toolbar: open page, download (with its menu), a gap, settings, about.
  QStringList buttons;
  for (QAction* action : w.tbMain->actions()) {
    QWidget* widget = w.tbMain->widgetForAction(action);
    buttons.append(action->isSeparator() ? QStringLiteral("-") : widget->objectName());
  }
  EXPECT_EQ(buttons.size(), 5);
  EXPECT_EQ(w.tbMain->widgetForAction(w.actOpenAudiobookPage), w.tbtOpenAudiobookPage);
  EXPECT_EQ(buttons.at(1), QStringLiteral("tbtDownloadAudiobook"));
  EXPECT_EQ(buttons.at(2), QStringLiteral("-"));
  EXPECT_EQ(w.tbMain->widgetForAction(w.actSettings), w.tbtSettings);
  EXPECT_EQ(w.tbMain->widgetForAction(w.actAbout), w.tbtAbout);
  EXPECT_EQ(w.tbtDownloadAudiobook->menu(), w.ddmDownloadAudiobook);
}

TEST_F(MainWindowTest, InstantSearchRunsOnEveryChangeWithTheTrimmedQuery) {
  TfmMain& w = CreateWindow();
  EXPECT_FALSE(w.psbtGo->isVisible());
  EXPECT_EQ(w.edSearchQuery->toolTip(),
            QStringLiteral("Type-in here a query to search for free audiobooks"));
  Type(QStringLiteral("  dumas  "));
  EXPECT_EQ(ListedIds(), QList<qint64>{47});
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("1 matches found"));
  // Enter does nothing more while instant search is on.
  QTest::keyClick(w.edSearchQuery, Qt::Key_Return);
  EXPECT_EQ(ListedIds(), QList<qint64>{47});
  Type(QStringLiteral("   "));
  EXPECT_TRUE(ListedIds().isEmpty());
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("0 matches found"));
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindowTest, WithoutInstantSearchOnlyEnterAndGoSearch) {
  EnableInstantSearch = false;
  TfmMain& w = CreateWindow();
  EXPECT_TRUE(w.psbtGo->isVisible());
  EXPECT_EQ(w.edSearchQuery->toolTip(),
            QStringLiteral("Type-in here a query and hit Enter to search for"));
  EXPECT_EQ(w.psbtGo->geometry().left(), w.edSearchQuery->geometry().right() + 1 + 4);
  const QString counts = w.StatusPanelText(1);
  Type(QStringLiteral("storm"));
  EXPECT_TRUE(ListedIds().isEmpty());
  EXPECT_EQ(w.StatusPanelText(1), counts);
  QTest::keyClick(w.edSearchQuery, Qt::Key_Return);
  EXPECT_EQ(ListedIds(), QList<qint64>{52});
  EXPECT_EQ(w.edSearchQuery->text(), QStringLiteral("storm"));  // Enter went to the search only
  Type(QStringLiteral("monte OR gilded"));
  QTest::mouseClick(w.psbtGo, Qt::LeftButton);
  EXPECT_EQ(ListedIds(), (QList<qint64>{47, 60}));
  // A blank query changes nothing.
  Type(QStringLiteral("  "));
  QTest::keyClick(w.edSearchQuery, Qt::Key_Enter);
  EXPECT_EQ(ListedIds(), (QList<qint64>{47, 60}));
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("2 matches found"));
}

TEST_F(MainWindowTest, AMalformedQueryShowsTheCatalogueErrorAndLeavesTheListEmpty) {
  TfmMain& w = CreateWindow();
  Type(QStringLiteral("three"));
  ASSERT_EQ(ListedIds(), QList<qint64>{75});
  errors.clear();
  // While typing, a query that is not whole yet shows its error in place of the match count,
  // not in a box per keystroke.
  QTest::keyClick(w.edSearchQuery, Qt::Key_Home);
  QTest::keyClick(w.edSearchQuery, '"');
  EXPECT_TRUE(errors.isEmpty());
  EXPECT_TRUE(ListedIds().isEmpty());
  EXPECT_TRUE(w.StatusPanelText(1).startsWith(QStringLiteral("Could not retrieve data")))
      << w.StatusPanelText(1).toStdString();
  QTest::keyClick(w.edSearchQuery, Qt::Key_End);
  QTest::keyClicks(w.edSearchQuery, QStringLiteral(" men"));
  EXPECT_TRUE(errors.isEmpty());
  // Enter shows it in the box, as a search without instant search does.
  QTest::keyClick(w.edSearchQuery, Qt::Key_Return);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Could not retrieve data")))
      << errors[0].toStdString();
  EXPECT_EQ(w.edSearchQuery->text(), QStringLiteral("\"three men"));
  // The closing quote makes it valid: the count comes back.
  QTest::keyClicks(w.edSearchQuery, QStringLiteral("\""));
  EXPECT_EQ(ListedIds(), QList<qint64>{75});
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("1 matches found"));
  QTest::keyClick(w.edSearchQuery, Qt::Key_Return);  // a valid query: Enter does nothing more
  EXPECT_EQ(errors.size(), 1);
  Type(QStringLiteral("OR"));
  EXPECT_TRUE(ListedIds().isEmpty());

  // Without instant search every Enter on it shows the box.
  EnableInstantSearch = false;
  w.pnSearchBarResize();
  Type(QStringLiteral("\"three"));
  QTest::keyClick(w.edSearchQuery, Qt::Key_Return);
  EXPECT_EQ(errors.size(), 2);
}

TEST_F(MainWindowTest, ListAllShowsEveryBookInKeyOrderAndLeavesTheSearchBoxAlone) {
  TfmMain& w = CreateWindow();
  Type(QStringLiteral("storm"));
  w.actListAllAudiobooks->trigger();
  EXPECT_EQ(ListedIds(), (QList<qint64>{47, 52, 60, 61, 75, 80}));
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("6 matches found"));
  EXPECT_EQ(w.edSearchQuery->text(), QStringLiteral("storm"));
  const QModelIndex first = w.SearchResults().index(0);
  EXPECT_EQ(w.vstSearchResults->model()->data(first).toString(), DefaultCatalogueBooks()[0].Title);
}

TEST_F(MainWindowTest, SelectingOneRowEnablesExactlyTheTwoBookCommands) {
  TfmMain& w = CreateWindow();
  w.actListAllAudiobooks->trigger();
  EXPECT_FALSE(w.actOpenAudiobookPage->isEnabled());
  EXPECT_FALSE(w.tbtDownloadAudiobook->isEnabled());
  SelectBook(60);
  for (QAction* action :
       {w.actOpenAudiobookPage, w.actDownloadAudiobook, w.miDownloadAudiobook->menuAction(),
        w.pmiDownloadAudiobook->menuAction()})
    EXPECT_TRUE(action->isEnabled());
  EXPECT_TRUE(w.tbtDownloadAudiobook->isEnabled());
  EXPECT_TRUE(w.tbtOpenAudiobookPage->isEnabled());
  // A new search empties the selection.
  Type(QStringLiteral("gilded"));
  EXPECT_FALSE(w.actOpenAudiobookPage->isEnabled());
  EXPECT_FALSE(w.actDownloadAudiobook->isEnabled());
  EXPECT_FALSE(w.miDownloadAudiobook->menuAction()->isEnabled());
  EXPECT_FALSE(w.tbtDownloadAudiobook->isEnabled());
}

TEST_F(MainWindowTest, ARightClickSelectsTheRowUnderThePointer) {
  TfmMain& w = CreateWindow();
  w.actListAllAudiobooks->trigger();
  const QRect row = w.vstSearchResults->visualRect(w.SearchResults().index(3));
  QTest::mouseClick(w.vstSearchResults->viewport(), Qt::RightButton, {}, row.center());
  EXPECT_EQ(w.vstSearchResults->selectionModel()->selectedRows().value(0).row(), 3);
  EXPECT_TRUE(w.actOpenAudiobookPage->isEnabled());
  EXPECT_EQ(w.vstSearchResults->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(MainWindowTest, OpenAudiobookPageHandsTheRowsAddressToTheDesktop) {
  UrlRecorder pages;
  TfmMain& w = CreateWindow();
  w.actListAllAudiobooks->trigger();
  QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_O));  // disabled: nothing
  SelectBook(75);
  w.actOpenAudiobookPage->trigger();
  SelectBook(80);  // no address: nothing, no message
  w.actOpenAudiobookPage->trigger();
  EXPECT_EQ(pages.Urls(), QStringList{DefaultCatalogueBooks()[4].URL});
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindowTest, OnlyWebAddressesFromTheCatalogueAreOpened) {
  UrlRecorder pages;
  pages.Catch(QStringLiteral("file"));
  pages.Catch(QStringLiteral("mailto"));
  TfmMain& w = CreateWindow();
  for (const char* address : {"file:///etc/passwd", "mailto:someone@example.org", "/usr/bin/xterm",
                              "https://librivox.org/ok/"}) {
    CatalogueDatabase().Execute(
        QStringLiteral("UPDATE Abooks SET AbookURL = '%1' WHERE AbookID = 75")
            .arg(QString::fromUtf8(address)));
    w.actListAllAudiobooks->trigger();
    SelectBook(75);
    w.actOpenAudiobookPage->trigger();
  }
  EXPECT_EQ(pages.Urls(), QStringList{QStringLiteral("https://librivox.org/ok/")});
}

TEST_F(MainWindowTest, DoubleClickRunsTheCommandThePreferenceNames) {
  UrlRecorder pages;
  TfmMain& w = CreateWindow();
  // The format commands are watched, not run: downloading is tested with the download manager.
  QList<QAction*> formats{w.actDloadMP364, w.actDloadMP3128, w.actDloadOGG};
  for (QAction* format : formats) format->disconnect(&w);
  w.actListAllAudiobooks->trigger();
  const QRect row = w.vstSearchResults->visualRect(w.SearchResults().index(4));  // book 75
  QTest::mouseClick(w.vstSearchResults->viewport(), Qt::LeftButton, {}, row.center());
  for (int action = 0; action <= 4; ++action) {
    SCOPED_TRACE(action);
    DoubleClickListItemAction = action;
    pages.Opened.clear();
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QAction* format : formats)
      spies.push_back(std::make_unique<QSignalSpy>(format, &QAction::triggered));
    QTest::mouseDClick(w.vstSearchResults->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(pages.Urls().size(), action == 0 ? 1 : 0);
    for (int format = 0; format < 3; ++format)
      EXPECT_EQ(spies[format]->count(), action == format + 1 ? 1 : 0) << format;
  }
  EXPECT_EQ(w.vstSearchResults->selectionModel()->selectedRows().value(0).row(), 4);
}

TEST_F(MainWindowTest, FormatMenusShowTheBooksSizesEachTimeTheyOpen) {
  TfmMain& w = CreateWindow();
  w.actListAllAudiobooks->trigger();
  for (qint64 id : {47, 75, 61}) {
    SelectBook(id);
    for (QMenu* menu : {w.miDownloadAudiobook, w.pmiDownloadAudiobook, w.ddmDownloadAudiobook}) {
      w.actDloadMP364->setText(QString());
      menu->popup(w.mapToGlobal(QPoint(10, 10)));
      EXPECT_EQ(w.actDloadMP364->text(),
                QStringLiteral("&1 MP3 @ 64 kbps, ") + FormatByteSize(GetBookFormatSize(id, 1)));
      EXPECT_EQ(w.actDloadMP3128->text(),
                QStringLiteral("&2 MP3 @ 128 kbps, ") + FormatByteSize(GetBookFormatSize(id, 2)));
      EXPECT_EQ(w.actDloadOGG->text(),
                QStringLiteral("&3 Ogg Vorbis, ") + FormatByteSize(GetBookFormatSize(id, 3)));
      menu->hide();
    }
  }
  EXPECT_EQ(w.actDloadOGG->text(), QStringLiteral("&3 Ogg Vorbis, ") + FormatByteSize(0));
}

// A catalogue whose files cannot be read: opening a format menu shows no box from inside the
// menu's show handler (Qt crashes when the menu is closed under it); the formats are greyed out
// in that menu, and the error comes once the menu has closed.
TEST_F(MainWindowTest, AFailingFormatMenuShowsItsErrorOnlyAfterItHasClosed) {
  TfmMain& w = CreateWindow();
  w.actListAllAudiobooks->trigger();
  SelectBook(47);
  CatalogueDatabase().Execute(QStringLiteral("ALTER TABLE Files RENAME TO Gone"));
  bool openingMenu = false;
  int shownWhileOpening = 0;
  SetErrorDisplaySink([&](QWidget*, const QString& text) {
    if (openingMenu || QApplication::activePopupWidget() != nullptr) ++shownWhileOpening;
    errors.append(text);
  });
  int opened = 0;
  for (QMenu* menu : {w.miDownloadAudiobook, w.pmiDownloadAudiobook, w.ddmDownloadAudiobook}) {
    openingMenu = true;
    menu->popup(w.mapToGlobal(QPoint(10, 10)));
    openingMenu = false;
    ++opened;
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(w.actDloadMP364->isEnabled());
    EXPECT_FALSE(w.actDloadOGG->isEnabled());
    QTest::qWait(200);
    EXPECT_EQ(errors.size(), opened - 1) << "an error box while the menu is open";
    menu->hide();
    EXPECT_TRUE(w.actDloadMP364->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return errors.size() == opened; }, 2000));
  }
  EXPECT_EQ(shownWhileOpening, 0);
  for (const QString& error : std::as_const(errors))
    EXPECT_TRUE(error.contains(QStringLiteral("Files"))) << error.toStdString();
}

TEST_F(MainWindowTest, TheDownloadButtonsFacePopsTheFormatMenuUpAtThePointer) {
  TfmMain& w = CreateWindow();
  w.actListAllAudiobooks->trigger();
  SelectBook(52);
  const QPoint pointer = w.tbtDownloadAudiobook->mapToGlobal(QPoint(5, 5));
  QCursor::setPos(pointer);
  QTest::mouseClick(w.tbtDownloadAudiobook, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(w.ddmDownloadAudiobook->isVisible());
  EXPECT_EQ(w.ddmDownloadAudiobook->pos(), QCursor::pos());
  EXPECT_EQ(w.actDloadMP364->text(),
            QStringLiteral("&1 MP3 @ 64 kbps, ") + FormatByteSize(GetBookFormatSize(52, 1)));
  w.ddmDownloadAudiobook->hide();
}

TEST_F(MainWindowTest, TheHintPanelIsTheStatusBarLess180Pixels) {
  TfmMain& w = CreateWindow();
  for (const QSize& size : {QSize(640, 400), QSize(1000, 600), QSize(420, 300)}) {
    w.resize(size);
    QTest::qWait(20);
    const int width = w.stbMain->contentsRect().width();
    EXPECT_EQ(w.StatusPanelWidth(0), width - 180) << size.width();
    EXPECT_EQ(w.StatusPanelWidth(1), 180) << size.width();
  }
}

TEST_F(MainWindowTest, SuggestionsGoIntoTheSearchBoxAndSearchAtOnce) {
  TestSandbox::WriteFile(suggestionsPath, "  Dumas  \r\n");
  TfmMain& w = CreateWindow();
  w.actSuggestSearchQuery->trigger();
  EXPECT_EQ(w.edSearchQuery->text(), QStringLiteral("  Dumas  "));
  EXPECT_EQ(ListedIds(), QList<qint64>{47});
  // The same suggestion again changes nothing: no search runs.
  w.actListAllAudiobooks->trigger();
  Q_EMIT w.htmlaSearchQuery->linkActivated(
      QStringLiteral("Click here for a new search suggestion"));
  EXPECT_EQ(ListedIds().size(), 6);
}

TEST_F(MainWindowTest, HelpLinksOpenTheirPagesAndExitClosesTheWindow) {
  UrlRecorder pages;
  TfmMain& w = CreateWindow();
  for (QAction* link :
       {w.miCompanyHomePage, w.miProgramHomePage, w.miLibriVox, w.miInternetArchive})
    link->trigger();
  EXPECT_EQ(pages.Urls(), (QStringList{MakerHomePageAddress(), ProgramHomePageAddress(),
                                       LibriVoxHomePageAddress(), InternetArchiveAudioAddress()}));
  EXPECT_TRUE(pages.Urls()[1].endsWith(QStringLiteral("/products/talewick-pro/")));
  EXPECT_TRUE(pages.Urls()[3].endsWith(QStringLiteral("/details/audio/")));
  QSignalSpy closed(&w, &TfmMain::Closed);
  w.miExit->trigger();
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(MainWindowTest, SwitchingInstantSearchInTheSettingsShowsOrHidesGoAtOnce) {
  TfmMain& w = CreateWindow();
  Type(QStringLiteral("storm"));
  const auto toggle = [](QWidget* modal) {
    auto* settings = qobject_cast<TfmSettings*>(modal);
    ASSERT_NE(settings, nullptr);
    settings->cbEnableInstantSearch->toggle();
    QTest::mouseClick(settings->btOk, Qt::LeftButton);
  };
  ModalSteps steps({toggle, toggle});
  w.actSettings->trigger();
  EXPECT_TRUE(w.psbtGo->isVisible());
  EXPECT_EQ(w.edSearchQuery->toolTip(),
            QStringLiteral("Type-in here a query and hit Enter to search for"));
  w.actSettings->trigger();
  EXPECT_FALSE(w.psbtGo->isVisible());
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("1 matches found"));  // no search ran
  EXPECT_TRUE(steps.Done());
}

TEST_F(MainWindowTest, ARequestToQuitClosesTheMainWindowAsExitDoes) {
  TfmMain& w = CreateWindow();
  QSignalSpy closed(&w, &TfmMain::Closed);
  QEvent quit(QEvent::Quit);  // what the session manager's logout sends
  QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(MainWindowTest, ASecondStartLeavesAMinimisedWindowMinimised) {
  TfmMain& w = CreateWindow();
  w.oiMainNewInstanceLoad();
  EXPECT_TRUE(w.isVisible());
  w.showMinimized();
  w.oiMainNewInstanceLoad();
  EXPECT_TRUE(w.isMinimized());
}

TEST_F(MainWindowTest, TheAboutBoxIsFreshEachTimeAndItsLinkTurnsRedUnderThePointer) {
  UrlRecorder pages;
  TfmMain& w = CreateWindow();
  QStringList seen;
  const auto check = [&seen](QWidget* modal) {
    auto* about = qobject_cast<TfmAbout*>(modal);
    ASSERT_NE(about, nullptr);
    seen.append(about->windowTitle() + QStringLiteral(" | ") + about->laProgramName->text());
    const auto colour = [about] {
      return about->laWebSiteAddress->palette().color(QPalette::WindowText);
    };
    EXPECT_EQ(colour(), QColor(Qt::blue));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(about->laWebSiteAddress, &enter);
    EXPECT_EQ(colour(), QColor(Qt::red));
    QTest::mouseClick(about->laWebSiteAddress, Qt::LeftButton);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(colour(), QColor(Qt::red));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(about->laWebSiteAddress, &leave);
    EXPECT_EQ(colour(), QColor(Qt::blue));
    QEvent enterAgain(QEvent::Enter);
    QApplication::sendEvent(about->laWebSiteAddress, &enterAgain);
    QTest::mouseClick(about->btOk, Qt::LeftButton);
  };
  ModalSteps steps({check, check});
  w.actAbout->trigger();
  w.actAbout->trigger();
  EXPECT_TRUE(steps.Done());
  const QString line = QStringLiteral("About Talewick Pro | Talewick Pro v1.4.4.71");
  EXPECT_EQ(seen, (QStringList{line, line}));
  EXPECT_EQ(pages.Urls(), (QStringList{MakerHomePageAddress(), MakerHomePageAddress()}));
}

TEST_F(MainWindowTest, TheResultListAndTheSearchBoxWorkFromTheKeyboard) {
  UrlRecorder pages;
  TfmMain& w = CreateWindow();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.edSearchQuery->setFocus();
  QTest::keyClick(w.edSearchQuery, Qt::Key_Down);  // no rows: stays
  EXPECT_TRUE(w.edSearchQuery->hasFocus());
  QTest::keyClicks(w.edSearchQuery, QStringLiteral("the"));
  ASSERT_GE(w.SearchResults().Count(), 2);
  // Down moves into the list, onto the first row.
  QTest::keyClick(w.edSearchQuery, Qt::Key_Down);
  EXPECT_TRUE(w.vstSearchResults->hasFocus());
  EXPECT_EQ(w.vstSearchResults->currentIndex().row(), 0);
  EXPECT_TRUE(w.actOpenAudiobookPage->isEnabled());
  QTest::keyClick(w.vstSearchResults, Qt::Key_Down);
  EXPECT_EQ(w.vstSearchResults->currentIndex().row(), 1);
  // Enter on the selected row does what a double-click does (here: open its page).
  DoubleClickListItemAction = 0;
  QTest::keyClick(w.vstSearchResults, Qt::Key_Return);
  EXPECT_EQ(pages.Urls(), QStringList{w.SearchResults().Row(1)->URL});
  // Shift+F10 opens the context menu at the row.
  QTest::keyClick(w.vstSearchResults, Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.pmMain->isVisible(); }, 5000));
  const QRect row = w.vstSearchResults->visualRect(w.vstSearchResults->currentIndex());
  EXPECT_EQ(w.pmMain->pos(), w.vstSearchResults->viewport()->mapToGlobal(row.bottomLeft()));
  w.pmMain->close();
  // Ctrl+Q quits as well as Alt+X.
  EXPECT_EQ(w.miExit->shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::ALT | Qt::Key_X),
                                                        QKeySequence(Qt::CTRL | Qt::Key_Q)}));
  QSignalSpy closed(&w, &TfmMain::Closed);
  QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindowTest, AHandOffThatNoProgramTakesShowsTheAddressToCopy) {
  TfmMain& w = CreateWindow();
  // No recorder: the offscreen platform has no desktop services, so the hand-off fails.
  w.miLibriVox->trigger();
  auto* box = w.findChild<QMessageBox*>(QStringLiteral("HandOffFailedBox"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->text(), M::tr(M::kNoProgramForPage).arg(LibriVoxHomePageAddress()));
  EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByKeyboard);
  box->close();
}

TEST_F(MainWindowTest, TheWindowsPlaceAndSizeAreKeptBetweenRuns) {
  TfmMain& first = CreateWindow();
  first.setGeometry(QRect(60, 70, 640, 410));
  const QRect geometry = first.geometry();
  window.reset();  // saves, with the unfinished downloads
  EXPECT_FALSE(IniFile(IniFilePath)
                   .ReadString(QStringLiteral("MainWindow"), QStringLiteral("Geometry"), {})
                   .isEmpty());
  TfmMain& second = CreateWindow();
  EXPECT_EQ(second.geometry(), geometry);

  // A damaged entry is ignored: the window keeps its designed size.
  window.reset();
  IniFile ini(IniFilePath);
  ini.WriteString(QStringLiteral("MainWindow"), QStringLiteral("Geometry"), QStringLiteral("%%%"));
  ASSERT_TRUE(ini.Save());
  window = std::make_unique<TfmMain>();
  EXPECT_EQ(window->size(), QSize(800, 520));
}

}  // namespace
